// A program whose second thread makes OpenSSL state of its own (the error
// queue and the thread's random generators) and ends only after the exit
// handlers have run, the way Qt's network thread ends. With "no-atexit" it
// starts OpenSSL the way the test programs do.
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <pthread.h>
#include <semaphore.h>

#include <cstdlib>
#include <cstring>

namespace {

sem_t g_madeItsState;
sem_t g_mayEnd;
pthread_t g_thread;

void *useOpenSsl(void *)
{
    unsigned char bytes[16];
    RAND_bytes(bytes, sizeof bytes);
    ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
    sem_post(&g_madeItsState);
    sem_wait(&g_mayEnd);
    return nullptr;
}

// Registered before OpenSSL starts, so it runs after OpenSSL's own handler
// (and before the leak check, registered before main).
void endTheThreadLate()
{
    sem_post(&g_mayEnd);
    pthread_join(g_thread, nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    sem_init(&g_madeItsState, 0, 0);
    sem_init(&g_mayEnd, 0, 0);
    std::atexit(endTheThreadLate);
    const bool noAtExit = argc > 1 && std::strcmp(argv[1], "no-atexit") == 0;
    OPENSSL_init_crypto(noAtExit ? OPENSSL_INIT_NO_ATEXIT : 0, nullptr);
    if (pthread_create(&g_thread, nullptr, useOpenSsl, nullptr) != 0)
        return 2;
    sem_wait(&g_madeItsState);
    return 0;
}
