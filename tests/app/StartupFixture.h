#pragma once
// Helpers of the start-up tests: a test's own Ed25519 key pair, random
// loopback addresses, local profiles, and answering the consent window.
#include <QByteArray>
#include <QString>

namespace hvtest {

// A fresh Ed25519 key pair made by the test; the private half never leaves it.
class TestKeyPair {
public:
    TestKeyPair();
    ~TestKeyPair();
    TestKeyPair(const TestKeyPair&) = delete;
    TestKeyPair& operator=(const TestKeyPair&) = delete;

    QByteArray PublicKeyPem() const;
    // The 64 raw signature bytes of data.
    QByteArray Sign(const QByteArray& data) const;

private:
    void* m_key = nullptr;
};

} // namespace hvtest
