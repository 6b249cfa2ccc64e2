#include "application_main.h"

#include <cstdlib>

int main(int argc, char *argv[])
{
    std::exit(velmorant::host::applicationMain(argc, argv));
}
