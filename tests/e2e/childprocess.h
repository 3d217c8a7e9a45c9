#ifndef CHILDPROCESS_H
#define CHILDPROCESS_H

class QProcess;

// Ends a helper the test started (simulator, serial server): asked first, so it cleans up after
// itself, then killed if it does not go in time.
void endChildProcess(QProcess &process);

#endif // CHILDPROCESS_H
