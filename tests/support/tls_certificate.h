/*
 * Runs the openssl command line to write a key and a certificate into a folder that belongs to the
 * object, and deletes the folder in the destructor. Ask ok() before using cert() or key(): they
 * return paths whether or not the command managed to write the files.
 */
#pragma once

// A throw-away self-signed certificate for 127.0.0.1, made with the openssl
// command in a temporary folder that goes with the object.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace rivano::test {

class TlsCertificate {
public:
    TlsCertificate() {
        static int made = 0;
        // The process id keeps parallel test programs apart, the counter the objects within one
        // program: process 412 makes rivano-tls-412-1, then rivano-tls-412-2.
        dir_ = std::filesystem::temp_directory_path() /
               ("rivano-tls-" + std::to_string(getpid()) + "-" + std::to_string(++made));
        std::filesystem::create_directories(dir_);
        // The address stands in subjectAltName because clients match an IP address against that
        // entry; -nodes leaves the key without a passphrase, so nothing waits for typing.
        const std::string cmd =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
            " -addext subjectAltName=IP:127.0.0.1 -keyout " +
            key() + " -out " + cert() + " >/dev/null 2>&1";
        ok_ = std::system(cmd.c_str()) == 0;
    }
    ~TlsCertificate() { std::filesystem::remove_all(dir_); }
    // A copy would name the same folder, and the first of the two to go would delete it under the
    // other.
    TlsCertificate(const TlsCertificate&) = delete;
    TlsCertificate& operator=(const TlsCertificate&) = delete;

    bool ok() const { return ok_; }
    std::string cert() const { return (dir_ / "cert.pem").string(); }
    std::string key() const { return (dir_ / "key.pem").string(); }

private:
    std::filesystem::path dir_;
    bool ok_ = false;
};

}  // namespace rivano::test
