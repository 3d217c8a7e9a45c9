#ifndef THEME_P_H
#define THEME_P_H

// Test seam: the theme keeps process-wide flags; suites that try several start-ups in one
// process put them back to their start values between cases.
void resetThemeState();

#endif // THEME_P_H
