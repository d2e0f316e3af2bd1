# Read by CTest after the discovered tests: the one test that needs the demo
# site's port free waits for no screen-reader test holding it.
set_tests_properties(DirectoryTest.TheDemoSiteNotRunningAsksForIt PROPERTIES RESOURCE_LOCK demo_port)
