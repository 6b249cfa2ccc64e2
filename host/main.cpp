#include "application_main.h"

#include <cstdlib>

#if VELMORANT_TEST_HOOKS
#include <openssl/crypto.h>
#endif

int main(int argc, char *argv[])
{
#if VELMORANT_TEST_HOOKS
    // For the leak checker of the end-to-end runs: Qt ends its network thread
    // without joining it, and OpenSSL's exit handler would take away what that
    // thread needs to free its own OpenSSL state when it ends after the handler.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
#endif
    std::exit(velmorant::host::applicationMain(argc, argv));
}
