#pragma once
// A self-signed certificate for 127.0.0.1 (and "localhost"), made for one
// test run with the system's cryptography library, so that TLS servers can be
// tested without shipping keys.

#include <string>

#include "platform/files/result.h"

namespace fixtures {

struct TestCertificate {
    std::string certFile;  // PEM; also the authority a client trusts
    std::string keyFile;   // PEM, unencrypted
};

platform::files::Result<TestCertificate> MakeTestCertificate(const std::string& folder);

}  // namespace fixtures
