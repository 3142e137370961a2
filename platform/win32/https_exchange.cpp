// One HTTP(S) POST exchange on WinINet. The server's certificate is verified by WinINet in
// full (chain, host name, validity); nothing here relaxes that.
//
// WinINet runs in its asynchronous mode: each step that meets the network (the send with its
// connection and TLS handshake, the body, the answer's head, each piece of the body) is started
// and then waited for by the calling thread, never longer than the exchange's bounds allow.
// A blocking call could not be bounded that way: WinINet reads the handshake and the answer's
// head inside the send, its own time-outs bound each receive rather than the whole (and Wine's
// none during the handshake), and closing the handles does not end a receive that Wine's
// WinINet is blocked in (its worker stays until the server lets go), so a watchdog closing them
// would not end the call either. At a bound the calling thread closes the handles itself, so no
// handle is used or closed by two threads. What WinINet may still use of an exchange it was
// made to leave (the body it sends, the buffer it reads into, the values it fills in) lives in
// a block it shares with the exchange, wiped and freed by whichever of them lets go of it last.
#include "platform/https_exchange.h"

#include <windows.h>
#include <wininet.h>
#include <schannel.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "platform/answer_text.h"

namespace brisolt::platform {
namespace {

constexpr char kContentType[] = "Content-Type: application/json";
constexpr DWORD kChunkSize = AnswerText::kReadSize;

// The protocol the connection negotiated, as WinINet reports it; the option and its layout are
// not in mingw's headers.
constexpr DWORD kSecurityConnectionInfoOption = 66;  // INTERNET_OPTION_SECURITY_CONNECTION_INFO
struct SecurityConnectionInfo {
  DWORD size;
  BOOL secure;
  SecPkgContext_ConnectionInfo connection;
  SecPkgContext_CipherInfo cipher;
};
constexpr DWORD kModernProtocols = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;

// A connection that WinINet answers with a challenge (ERROR_INTERNET_FORCE_RETRY) is sent again
// with the credentials; a server that refuses them is not asked again and again.
constexpr int kMostRounds = 3;

// How long a closed exchange waits for WinINet to let go of its handles before it counts them
// as still in use.
constexpr DWORD kLetGoWaitMs = 200;

// The bounds of platform/https_exchange.h. Tests may shorten them.
std::atomic<long> g_connectMs{kConnectBoundMs};
std::atomic<long> g_idleMs{kIdleBoundMs};
std::atomic<long> g_deadlineMs{kExchangeDeadlineMs};

ULONGLONG Now() { return GetTickCount64(); }

// What the exchange shares with WinINet's status callback: the outcome of the step in flight,
// whether the request is being sent (connection and handshake done), and the memory WinINet may
// still write into or read from after the exchange has left. One reference belongs to the
// exchange and one to each handle opened with it; the handle's reference goes when WinINet says
// the handle is closing, which is after any step WinINet still runs on it.
class SharedState {
 public:
  static SharedState* Create(std::string_view body) {
    auto* state = new (std::nothrow) SharedState();
    if (state == nullptr) return nullptr;
    state->completed_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    state->letGo_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    state->body_ = new (std::nothrow) char[std::max<std::size_t>(body.size(), 1)];
    if (state->completed_ == nullptr || state->letGo_ == nullptr || state->body_ == nullptr) {
      state->Release();
      return nullptr;
    }
    if (!body.empty()) std::memcpy(state->body_, body.data(), body.size());
    state->bodySize_ = static_cast<DWORD>(body.size());
    return state;
  }

  void AddReference() { references_.fetch_add(1, std::memory_order_relaxed); }
  // Called by the exchange, which holds its own reference, once its handles are closed: true
  // when WinINet let go of its shares within `ms`. WinINet lets go of a handle when its last
  // step has ended, which may come just after the close, on WinINet's own thread.
  bool LetGoByWinInet(DWORD ms) {
    return references_.load(std::memory_order_acquire) == 1 || WaitForSingleObject(letGo_, ms) == WAIT_OBJECT_0;
  }
  void Release() {
    const int left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 1) SetEvent(letGo_);
    if (left == 0) delete this;
  }

  // Called before a step starts: what an earlier step reported is forgotten.
  void Arm() {
    ResetEvent(completed_);
    result_ = 0;
    error_ = ERROR_SUCCESS;
  }
  void Complete(DWORD_PTR result, DWORD error) {
    result_ = result;
    error_ = error;
    SetEvent(completed_);
  }
  // True when the step completed before `until` (a tick count).
  bool WaitUntil(ULONGLONG until) {
    const ULONGLONG now = Now();
    if (now >= until) return WaitForSingleObject(completed_, 0) == WAIT_OBJECT_0;
    return WaitForSingleObject(completed_, static_cast<DWORD>(std::min<ULONGLONG>(until - now, 0xFFFFFFF0u))) ==
           WAIT_OBJECT_0;
  }
  DWORD_PTR result() const { return result_; }
  DWORD error() const { return error_; }

  void NoteSending() { sending_.store(true, std::memory_order_release); }
  void ForgetSending() { sending_.store(false, std::memory_order_release); }
  bool sending() const { return sending_.load(std::memory_order_acquire); }

  char* body() { return body_; }
  DWORD bodySize() const { return bodySize_; }
  char* chunk() { return chunk_; }

  // What WinINet is given to fill in or read during a step that may complete later.
  INTERNET_BUFFERSA head{};
  INTERNET_BUFFERSA piece{};
  DWORD written = 0;
  DWORD available = 0;

 private:
  SharedState() = default;
  ~SharedState() {
    if (body_ != nullptr) {
      OPENSSL_cleanse(body_, std::max<std::size_t>(bodySize_, 1));
      delete[] body_;
    }
    OPENSSL_cleanse(chunk_, sizeof(chunk_));
    if (completed_ != nullptr) CloseHandle(completed_);
    if (letGo_ != nullptr) CloseHandle(letGo_);
  }

  std::atomic<int> references_{1};
  std::atomic<bool> sending_{false};
  HANDLE completed_ = nullptr;
  HANDLE letGo_ = nullptr;  // set once only the exchange's reference is left
  DWORD_PTR result_ = 0;  // written before the event is set, read after it was
  DWORD error_ = ERROR_SUCCESS;
  char* body_ = nullptr;
  DWORD bodySize_ = 0;
  char chunk_[kChunkSize] = {};
};

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information, DWORD) {
  auto* state = reinterpret_cast<SharedState*>(context);
  if (state == nullptr) return;  // the internet session's own handle carries no state
  switch (status) {
    case INTERNET_STATUS_SENDING_REQUEST:
      state->NoteSending();
      break;
    case INTERNET_STATUS_REQUEST_COMPLETE: {
      const auto* result = static_cast<const INTERNET_ASYNC_RESULT*>(information);
      state->Complete(result != nullptr ? result->dwResult : 0, result != nullptr ? result->dwError : ERROR_INTERNET_INTERNAL_ERROR);
      break;
    }
    case INTERNET_STATUS_HANDLE_CLOSING:
      state->Release();
      break;
    default:
      break;
  }
}

void KeepThisModuleLoaded() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&OnStatus), &self);
}

// An internet handle closed by its owner, the calling thread, once.
class InternetHandle {
 public:
  InternetHandle() = default;
  ~InternetHandle() { Close(); }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;

  void Reset(HINTERNET handle) {
    Close();
    handle_ = handle;
  }
  void Close() {
    if (handle_ != nullptr) InternetCloseHandle(handle_);
    handle_ = nullptr;
  }
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_ = nullptr;
};

// On the session handle (inherited by what is opened from it) and again on the request, which
// is where WinINet reads the receive and send bounds of its connection.
void ApplyTimeouts(HINTERNET handle) {
  DWORD connect = static_cast<DWORD>(g_connectMs.load());
  DWORD idle = static_cast<DWORD>(g_idleMs.load());
  InternetSetOptionA(handle, INTERNET_OPTION_CONNECT_TIMEOUT, &connect, sizeof(connect));
  InternetSetOptionA(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, &idle, sizeof(idle));
  InternetSetOptionA(handle, INTERNET_OPTION_SEND_TIMEOUT, &idle, sizeof(idle));
}

// True when the answer announces a body longer than the exchange accepts. The length is read as
// text: a number past 32 bits must not wrap into a small one.
bool AnnouncesTooLongABody(HINTERNET request) {
  char text[32];
  DWORD size = sizeof(text);
  if (!HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr)) return false;
  unsigned long long length = 0;
  for (DWORD i = 0; i < size && text[i] >= '0' && text[i] <= '9'; ++i) {
    length = length * 10 + static_cast<unsigned>(text[i] - '0');
    if (length > kMaxAnswerBytes) return true;
  }
  return false;
}

// True when a 401 answer names a way to authenticate.
bool OffersAChallenge(HINTERNET request) {
  char text[256];
  DWORD size = sizeof(text);
  DWORD index = 0;
  return HttpQueryInfoA(request, HTTP_QUERY_WWW_AUTHENTICATE, text, &size, &index) != FALSE ||
         GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

enum class Negotiated { Modern, Older, Unreported };

// The protocol of the connection the request was just sent on. A client that does not know the
// query at all (Wine's) cannot say; any other failure to say counts as an older protocol.
Negotiated NegotiatedProtocol(HINTERNET request) {
  SecurityConnectionInfo info{};
  info.size = sizeof(info);
  DWORD size = sizeof(info);
  if (!InternetQueryOptionA(request, kSecurityConnectionInfoOption, &info, &size)) {
    const DWORD error = GetLastError();
    const bool unknownOption = error == ERROR_INTERNET_INCORRECT_HANDLE_TYPE || error == ERROR_INTERNET_INVALID_OPTION;
    return unknownOption ? Negotiated::Unreported : Negotiated::Older;
  }
  return info.secure && (info.connection.dwProtocol & kModernProtocols) != 0 ? Negotiated::Modern : Negotiated::Older;
}

// One exchange: its handles, the state it shares with WinINet, and its bounds.
class Exchange {
 public:
  Exchange(const ExchangeTarget& target, SharedState* state)
      : target_(target), state_(state), deadline_(Now() + static_cast<ULONGLONG>(std::max(1L, g_deadlineMs.load()))) {}
  ~Exchange() {
    // Request, connection, session, in that order; WinINet lets go of the shared state when it
    // has finished with each handle.
    request_.Close();
    connection_.Close();
    session_.Close();
    // A step WinINet still runs (a worker still waiting on the server) will call back into this
    // module when it ends, which may be after the host has let the library go: the module then
    // stays loaded for good.
    if (!state_->LetGoByWinInet(kLetGoWaitMs)) KeepThisModuleLoaded();
    state_->Release();
  }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  std::string Run();

 private:
  enum class Step { Done, Failed, OutOfTime };

  bool Open();
  bool SendRequest();
  Step SendRound(bool& checked);
  Step Await(BOOL started, ULONGLONG until);
  Step AwaitSend(BOOL started);
  bool ReadBody(AnswerText& answer);

  const ExchangeTarget& target_;
  SharedState* state_;
  const ULONGLONG deadline_;
  InternetHandle session_;
  InternetHandle connection_;
  InternetHandle request_;
  DWORD lastError_ = ERROR_SUCCESS;
};

// A step that WinINet may finish at once or later: its outcome, waited for until `until`.
Exchange::Step Exchange::Await(BOOL started, ULONGLONG until) {
  lastError_ = ERROR_SUCCESS;
  if (started) return Step::Done;
  lastError_ = GetLastError();
  if (lastError_ != ERROR_IO_PENDING) return Step::Failed;
  if (!state_->WaitUntil(until)) return Step::OutOfTime;
  lastError_ = state_->error();
  return state_->result() != 0 ? Step::Done : Step::Failed;
}

// The send makes the connection and the TLS handshake, which have the connect bound, and then
// sends the request's head, within the deadline.
Exchange::Step Exchange::AwaitSend(BOOL started) {
  lastError_ = ERROR_SUCCESS;
  if (started) return Step::Done;
  lastError_ = GetLastError();
  if (lastError_ != ERROR_IO_PENDING) return Step::Failed;
  const ULONGLONG connectEnd = std::min(deadline_, Now() + static_cast<ULONGLONG>(std::max(1L, g_connectMs.load())));
  if (!state_->WaitUntil(connectEnd)) {
    if (!state_->sending() || !state_->WaitUntil(deadline_)) return Step::OutOfTime;
  }
  lastError_ = state_->error();
  return state_->result() != 0 ? Step::Done : Step::Failed;
}

bool Exchange::Open() {
  session_.Reset(InternetOpenA(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC));
  if (!session_) return false;
  if (InternetSetStatusCallbackA(session_.get(), OnStatus) == INTERNET_INVALID_STATUS_CALLBACK) return false;
  ApplyTimeouts(session_.get());

  // The target's credentials answer a server's challenge. They go over TLS only: on the plain
  // path they would travel in the clear.
  const auto context = reinterpret_cast<DWORD_PTR>(state_);
  connection_.Reset(InternetConnectA(session_.get(), target_.host.c_str(), static_cast<INTERNET_PORT>(target_.port),
                                     target_.secure ? target_.user.c_str() : nullptr,
                                     target_.secure ? target_.password.c_str() : nullptr, INTERNET_SERVICE_HTTP,
                                     target_.secure ? INTERNET_FLAG_EXISTING_CONNECT : 0, context));
  if (!connection_) return false;
  state_->AddReference();

  const DWORD requestFlags = target_.secure ? INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                                                  INTERNET_FLAG_SECURE | INTERNET_FLAG_NO_AUTO_REDIRECT
                                            : INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
  const char* acceptTypes[] = {"*/*", nullptr};
  request_.Reset(HttpOpenRequestA(connection_.get(), "POST", target_.path.c_str(), "HTTP/1.0", "", acceptTypes,
                                  requestFlags, context));
  if (!request_) return false;
  state_->AddReference();
  ApplyTimeouts(request_.get());
  return true;
}

// One round of the request: the head, then (on the secure path, once the protocol the
// connection negotiated is known to be TLS 1.2 or later) the body, then the answer's head.
// `checked` tells whether the protocol could be read.
Exchange::Step Exchange::SendRound(bool& checked) {
  INTERNET_BUFFERSA& head = state_->head;
  head = INTERNET_BUFFERSA{};
  head.dwStructSize = sizeof(head);
  head.lpcszHeader = kContentType;
  head.dwHeadersLength = static_cast<DWORD>(std::strlen(kContentType));
  head.dwBufferTotal = state_->bodySize();
  const auto context = reinterpret_cast<DWORD_PTR>(state_);

  state_->Arm();
  state_->ForgetSending();
  Step step = AwaitSend(HttpSendRequestExA(request_.get(), &head, nullptr, 0, context));
  if (step != Step::Done) return step;

  // The body may hold the customer's password: it never leaves over an older protocol, whatever
  // the system let the handshake agree to.
  if (target_.secure) {
    const Negotiated protocol = NegotiatedProtocol(request_.get());
    if (protocol == Negotiated::Older) {
      lastError_ = ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
      return Step::Failed;
    }
    checked = protocol == Negotiated::Modern;
  }

  for (DWORD sent = 0; sent < state_->bodySize();) {
    state_->written = 0;
    state_->Arm();
    step = Await(InternetWriteFile(request_.get(), state_->body() + sent, state_->bodySize() - sent, &state_->written),
                 deadline_);
    if (step != Step::Done) return step;
    if (state_->written == 0) return Step::Failed;
    sent += state_->written;
  }

  state_->Arm();
  return Await(HttpEndRequestA(request_.get(), nullptr, 0, context), deadline_);
}

bool Exchange::SendRequest() {
  bool retried = false;
  for (int rounds = 1;;) {
    bool checked = false;
    Step step = SendRound(checked);
    if (step == Step::OutOfTime) return false;
    if (step == Step::Failed) {
      // A connection that WinINet could not make once is tried once more on the secure path,
      // within what is left of the deadline, after re-asserting the connected state. Any other
      // failure, a certificate failure above all, is final.
      if (target_.secure && !retried && lastError_ == ERROR_INTERNET_CANNOT_CONNECT) {
        retried = true;
        DWORD state = 0;
        DWORD size = sizeof(state);
        if (InternetQueryOptionA(request_.get(), INTERNET_OPTION_CONNECTED_STATE, &state, &size)) {
          InternetSetOptionA(request_.get(), INTERNET_OPTION_CONNECTED_STATE, &state, sizeof(state));
        }
        continue;
      }
      // WinINet asks for the request again once it has the answer to a server's challenge.
      if (lastError_ == ERROR_INTERNET_FORCE_RETRY && rounds++ < kMostRounds) continue;
      return false;
    }

    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!HttpQueryInfoA(request_.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) {
      return false;
    }
    if (status != HTTP_STATUS_DENIED || !target_.secure || checked || !OffersAChallenge(request_.get())) {
      return status == HTTP_STATUS_OK;
    }

    // A client that answers no challenge at the end of a request (Wine's, which also cannot say
    // which protocol it negotiated, so nothing was checked) answers it when the request is
    // sent whole: once, with the body, as the synchronous client always did.
    state_->Arm();
    state_->ForgetSending();
    const Step whole = AwaitSend(HttpSendRequestA(request_.get(), kContentType,
                                                  static_cast<DWORD>(std::strlen(kContentType)), state_->body(),
                                                  state_->bodySize()));
    if (whole != Step::Done) return false;
    status = 0;
    size = sizeof(status);
    return HttpQueryInfoA(request_.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr) &&
           status == HTTP_STATUS_OK;
  }
}

// Each read takes only what has arrived, so that no read waits to fill its buffer from a body
// that trickles in; the wait for more data ends at the deadline. The reads are re-cut into the
// 4096-byte reads whose text ends at their first NUL byte (AnswerText). The chunk they are read
// into is wiped with the shared state, so it keeps nothing of the answer after the exchange.
bool Exchange::ReadBody(AnswerText& answer) {
  char* const chunk = state_->chunk();
  const auto context = reinterpret_cast<DWORD_PTR>(state_);
  for (;;) {
    // Data that has arrived is counted at once; otherwise the count comes when data (or the
    // end) arrives, and is then asked for again.
    state_->available = 0;
    state_->Arm();
    if (!InternetQueryDataAvailable(request_.get(), &state_->available, 0, context)) {
      if (GetLastError() != ERROR_IO_PENDING) return true;  // a failing read keeps what was read
      if (!state_->WaitUntil(deadline_)) return false;
      if (state_->result() == 0) return true;
      continue;
    }
    if (state_->available == 0) return true;
    if (Now() >= deadline_) return false;

    INTERNET_BUFFERSA& piece = state_->piece;
    piece = INTERNET_BUFFERSA{};
    piece.dwStructSize = sizeof(piece);
    piece.lpvBuffer = chunk;
    piece.dwBufferLength = std::min(state_->available, kChunkSize);
    state_->Arm();
    const Step read = Await(InternetReadFileExA(request_.get(), &piece, IRF_NO_WAIT, context), deadline_);
    if (read == Step::OutOfTime) return false;
    if (read == Step::Failed || piece.dwBufferLength == 0) return true;
    if (!answer.Append(chunk, piece.dwBufferLength)) return false;  // past the bound: nothing is kept
  }
}

std::string Exchange::Run() {
  if (!Open() || !SendRequest()) return std::string();
  // A body announced past the bound is not read at all.
  if (Now() >= deadline_ || AnnouncesTooLongABody(request_.get())) return std::string();
  AnswerText answer;
  if (!ReadBody(answer)) return std::string();
  return answer.Take();
}

std::string Exchanged(const ExchangeTarget& target, std::string_view body) {
  if (target.port == 0 || target.port > 65535) return std::string();
  SharedState* state = SharedState::Create(body);
  if (state == nullptr) return std::string();
  Exchange exchange(target, state);
  return exchange.Run();
}

}  // namespace

std::string PostExchange(const ExchangeTarget& target, std::string_view body) {
  try {
    return Exchanged(target, body);
  } catch (...) {
    // Out of memory while reading, for one: the exchange failed, the handles are closed.
    return std::string();
  }
}

void SetExchangeTimeoutsForTesting(const ExchangeTimeouts& timeouts) {
  g_connectMs.store(timeouts.connectMs);
  g_idleMs.store(timeouts.idleMs);
  g_deadlineMs.store(timeouts.deadlineMs);
}

}  // namespace brisolt::platform
