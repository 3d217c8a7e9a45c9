#ifndef EXITCODES_H
#define EXITCODES_H

// How every command of the tool ends, and which outcome a run reports when its readers and
// buses ended differently: the first in this order that happened. A number says nothing about
// how bad an outcome is; the order does.
namespace ExitCodes {

enum Code {
    Done = 0,
    BadCommandLine = 1,
    PortFailed = 2, // a port that would not open, or went away
    NoReader = 3,
    ReaderError = 4, // ERROR or a malformed reply
    ReadBackDiffers = 5,
    // Nothing failed and something would change: plan, and write or commission with --dry-run.
    WouldChange = 6,
    // Readers were changed, and then the result could not be written to standard output: the
    // script lost the report of what was done, which is not "nothing sent" (BadCommandLine).
    OutputFailed = 7,
    Interrupted = 130, // SIGINT, SIGTERM, SIGHUP or SIGQUIT, as a shell reports it
};

// 0 for a code that is not one of the above; the lower, the more it says.
inline int rank(int code)
{
    switch (code) {
    case BadCommandLine:
        return 1;
    case OutputFailed:
        return 2;
    case Interrupted:
        return 3;
    case PortFailed:
        return 4;
    case NoReader:
        return 5;
    case ReaderError:
        return 6;
    case ReadBackDiffers:
        return 7;
    case WouldChange:
        return 8;
    default:
        return 9;
    }
}

// The one of `a` and `b` a run reports; Done only when both are.
inline int worse(int a, int b)
{
    if (a == Done)
        return b;
    if (b == Done)
        return a;
    return rank(b) < rank(a) ? b : a;
}

} // namespace ExitCodes

#endif // EXITCODES_H
