/* A C89 host of the public header: it must compile under -std=c89 -pedantic-errors with every
 * warning an error, and its named numbers must be usable where C89 wants constant expressions.
 * Run, it checks that the version string spells the three version numbers. */
#include <stdio.h>
#include <string.h>

#include "BrisoltLib.h"

/* Each name is a constant expression: a case label, an array bound. */
static const char* StateWord(int state) {
  switch (state) {
    case BRISOLT_CERTIFICATE_STATE_NONE: return "none";
    case BRISOLT_CERTIFICATE_STATE_APPLY: return "apply";
    case BRISOLT_CERTIFICATE_STATE_RENEW: return "renew";
    case BRISOLT_CERTIFICATE_STATE_INVALID: return "invalid";
    case BRISOLT_CERTIFICATE_STATE_SUSPENDED: return "suspended";
    case BRISOLT_FAILED: return "failed";
    default: return "?";
  }
}

static const char* OtpWord(int type) {
  switch (type) {
    case BRISOLT_OTP_TYPE_MOBILE: return "mobile";
    case BRISOLT_OTP_TYPE_EMAIL: return "email";
    case BRISOLT_OTP_TYPE_BOTH: return "both";
    default: return "?";
  }
}

typedef char FailedIsNegative[BRISOLT_FAILED < 0 ? 1 : -1];

int main(void) {
  char spelled[64];
  int failures = 0;
  /* A prototype taken by address: the declarations are C89 too. */
  int (BRISOLT_CALL *initialize)(const char*) = &Brisolt_Initialize;
  (void)initialize;

  sprintf(spelled, "%d.%d.%d", BRISOLT_VERSION_MAJOR, BRISOLT_VERSION_MINOR, BRISOLT_VERSION_PATCH);
  if (strcmp(spelled, BRISOLT_VERSION_STRING) != 0) {
    printf("BRISOLT_VERSION_STRING is \"%s\", the numbers say %s\n", BRISOLT_VERSION_STRING, spelled);
    ++failures;
  }
  if (strcmp(StateWord(BRISOLT_CERTIFICATE_STATE_SUSPENDED), "suspended") != 0 ||
      strcmp(OtpWord(BRISOLT_OTP_TYPE_BOTH), "both") != 0) {
    ++failures;
  }
  if (failures == 0) printf("BrisoltLib.h %s as C89\n", BRISOLT_VERSION_STRING);
  return failures == 0 ? 0 : 1;
}
