// The main server's link thread leaves nothing of the crypto library behind
// once it is stopped. libpq draws its log-on nonce with the library's random
// generator on that thread; the library keeps a generator per thread and
// frees it when the thread ends. stop() waits for the thread, but a QThread's
// wait returns before the thread has really ended, so a program that ends
// right after stop() could shut the library down first and lose that state.
#include "MainServerWorker.h"

#include <QtTest>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Live allocations of the crypto library, counted through its own hooks.
std::atomic<long> sLive{0};

void* countedMalloc(size_t size, const char*, int)
{
    void* p = std::malloc(size);
    if (p)
        ++sLive;
    return p;
}
void* countedRealloc(void* old, size_t size, const char*, int)
{
    void* p = std::realloc(old, size);
    if (!old && p)
        ++sLive;
    return p;
}
void countedFree(void* p, const char*, int)
{
    if (p)
        --sLive;
    std::free(p);
}

// Holds its thread back after QThread has said it finished: the gap in which
// the program could end before the thread's own clean-up runs, made long.
struct Lingering {
    ~Lingering() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }
};

} // namespace

class TestServerWorker : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Only possible before the library's first allocation.
        QVERIFY(CRYPTO_set_mem_functions(countedMalloc, countedRealloc, countedFree) == 1);
        // The library's shared state is made here, on this thread, so that
        // only the link thread's own state is counted below.
        unsigned char bytes[16];
        QVERIFY(RAND_bytes(bytes, sizeof bytes) == 1);
    }

    void stopFreesTheThreadsCryptoState()
    {
        const long before = sLive.load();
        hv::mainserver::Worker worker;
        auto job = std::make_shared<hv::mainserver::Job>();
        bool drawn = false;
        job->work = [&drawn](hv::mainserver::Link&) {
            thread_local Lingering lingering;
            (void)&lingering;
            unsigned char bytes[16];
            drawn = RAND_bytes(bytes, sizeof bytes) == 1;
        };
        QVERIFY(worker.run(job, 10000));
        QVERIFY(drawn);
        QVERIFY2(sLive.load() > before, "the job made no per-thread state: the check below would prove nothing");
        worker.stop();
        QCOMPARE(sLive.load(), before);
    }
};

QTEST_MAIN(TestServerWorker)
#include "test_server_worker.moc"
