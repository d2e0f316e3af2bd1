/*
 * Hands the process over to ProgramEntry and returns its result.
 */
#include "app/startup.h"

int main() {
    return rivano::ProgramEntry();
}
