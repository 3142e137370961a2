/*
 * Checks an operation's preconditions and stops it by throwing, which RunReporting turns into the
 * session's error text.
 */
#include "frame/user_session.h"

#include "frame/failure.h"
#include "frame/library_state.h"

namespace brisolt {

void RequireLibraryReady() {
  if (!LibraryReady()) FailWith("Not Initialize");
}

void RequireLoggedIn(const CUserSession& session) {
  if (!LibraryReady() || !session.LoggedIn) FailWith("Not Initialize");
}

}  // namespace brisolt
