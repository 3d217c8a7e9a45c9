/*
 * Program entry; runTagvane gets argc and argv and gives the exit code.
 */
#include "startup.h"

int main(int argc, char *argv[])
{
    return runTagvane(argc, argv);
}
