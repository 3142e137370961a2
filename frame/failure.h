// How failures travel inside the library and how they become the session's error text.
//
// A session operation stops either with a message failure (a condition that has a text of its
// own, such as "Not Initialize" or "No Result Data") or with an unexpected failure (anything else:
// a value of the wrong kind, a system service that failed, memory exhausted). The gateway's or
// the component's refusal is not a failure: it is a normal return whose text carries the peer's
// code. All three texts have the form "errCode:" code ";errMsg:" operation word, blank, text.
#pragma once

#include <exception>
#include <new>
#include <string>
#include <utility>

namespace brisolt {

class MessageFailure : public std::exception {
 public:
  explicit MessageFailure(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

[[noreturn]] inline void FailWith(std::string message) { throw MessageFailure(std::move(message)); }

// The three error texts of one operation, named by its operation word.
class OperationTexts {
 public:
  explicit constexpr OperationTexts(const char* word) : word_(word) {}
  const char* Word() const { return word_; }

  std::string MessageFailure(const std::string& message) const {
    return std::string("errCode:999;errMsg:") + word_ + " " + message;
  }
  std::string UnexpectedFailure() const { return std::string("errCode:999;errMsg:") + word_ + " Exception"; }
  std::string Refusal(const std::string& code, const std::string& message) const {
    return "errCode:" + code + ";errMsg:" + word_ + " " + message;
  }

 private:
  const char* word_;
};

// What stands in for an error text that cannot be composed (memory ran out): it needs no memory
// of its own, since it fits a string's inline buffer.
constexpr const char kUnwrittenErrorText[] = "errCode:999";

// Writes the text `compose` makes into `errorText`. When composing it fails, the short text
// stands in, and the failure goes on to the caller: a failure is never told by an empty text or
// by the text of an earlier call.
template <typename Compose>
void WriteErrorText(std::string& errorText, Compose&& compose) {
  try {
    errorText = compose();
  } catch (...) {
    errorText.assign(kUnwrittenErrorText);
    throw;
  }
}

// Runs one operation body; a failure that escapes it is written into `errorText` in the
// operation's form and gives `failureValue`. Writing the text may itself fail (memory): the
// short text is left, and that failure escapes to the export frame, which gives the failure
// value without writing anything more.
template <typename Result, typename Body>
Result RunReporting(const OperationTexts& texts, std::string& errorText, Result failureValue, Body&& body) {
  try {
    return body();
  } catch (const MessageFailure& failure) {
    WriteErrorText(errorText, [&] { return texts.MessageFailure(failure.what()); });
  } catch (...) {
    WriteErrorText(errorText, [&] { return texts.UnexpectedFailure(); });
  }
  return failureValue;
}

// The result of a library function that runs under RunContained. The value can only be taken
// with Take(), which also settles the one case the error text cannot tell: when the function
// could not write its text (memory ran out), the calling operation fails as unexpected and
// tries to write its own.
template <typename Result>
class [[nodiscard]] Contained {
 public:
  Contained(Result value, bool unwritten) : value_(std::move(value)), unwritten_(unwritten) {}
  Result Take() && {
    if (unwritten_) throw std::bad_alloc();
    return std::move(value_);
  }
  // The same outcome with another value, for a function that hands on what it built beside it.
  template <typename Other>
  Contained<Other> Carrying(Other value) const {
    return Contained<Other>(std::move(value), unwritten_);
  }

 private:
  Result value_;
  bool unwritten_;
};

// For the library functions that operations call on their way to a service: they write the
// caller's error text themselves and let no failure escape, not even one while writing it.
// Their callers read a non-empty error text as failure; when the full text could not be
// written, RunReporting has left the short one.
template <typename Result, typename Body>
Contained<Result> RunContained(const OperationTexts& texts, std::string& errorText, Result failureValue, Body&& body) {
  try {
    return {RunReporting(texts, errorText, failureValue, std::forward<Body>(body)), false};
  } catch (...) {
    return {std::move(failureValue), true};
  }
}

}  // namespace brisolt
