/*
 * Builds the JSON texts that the benchmarks parse and convert, once, and hands out one shared
 * list. A text starts as UTF-8: a literal, the output of a generator with a fixed seed, or a file
 * from the data directory. It is then converted to code page 950 and back, and the result of the
 * second step, not the starting text, is kept as the UTF-8 form. One iconv loop serves both steps
 * and leaves out what it cannot convert.
 */
#include "bench_inputs.h"

#include <errno.h>
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace brisolt_bench {

namespace {

// Gateway answers as the services send them: a few hundred bytes each.
const char kLoginAnswer[] =
    R"({"Code":"000","Msg":"","datas":{"SessionID":"7F3A9C2E-5B1D-4E8F-A6C3-0D2B4E6F8A1C","IDNO":"A123456789",)"
    R"("LastLogin":"2024/05/17 09:31:02","PwdExpire":"2024/11/30","Branch":"5850","Level":"3",)"
    R"("Accounts":[{"Account":"9801234567","Kind":"S","Open":true},{"Account":"9801234568","Kind":"F","Open":false}]}})";

const char kContactAnswer[] =
    R"({"Code":"000","Msg":"","datas":{"TelMobile":"0912345678","EMail":"customer.name@example.com.tw",)"
    R"("TelHome":"02-2345-6789","Updated":"2023/12/01 16:04:55","Verified":true,"Channel":null,)"
    R"("Notices":[{"Kind":"OTP","On":true},{"Kind":"Mail","On":false}]}})";

// The one gateway answer here with Chinese text, so its two forms differ and the conversion
// benchmarks keep it.
const char kRefusalAnswer[] =
    R"({"Code":"105","Msg":"密碼錯誤，請重新輸入。若連續錯誤三次，帳號將被鎖定，請洽營業員或客服中心辦理解鎖。",)"
    R"("datas":{"Retry":"2","Branch":"台北營業部","Phone":"(02)2345-6789","Hint":"請確認大小寫與鍵盤輸入法設定"}})";

// Names that a brokerage answer carries in Chinese.
const char* const kStockNames[] = {"台積電", "鴻海", "聯發科", "台達電", "中華電", "富邦金", "國泰金",
                                   "統一", "台塑", "南亞", "中鋼", "長榮", "大立光", "日月光投控"};
// The order matters: OrdersAnswer draws an order's status from the first six entries, while
// MixedString draws from the whole array.
const char* const kWords[] = {"委託", "成交", "取消", "部分成交", "等待中", "已刪單", "集保", "交割",
                              "營業員", "客服中心", "憑證", "申請", "展期", "註銷"};

// A small deterministic generator, so every run parses the same bytes.
class Random {
 public:
  // The seed must not be zero: shifts and exclusive-ors of zero give zero, so the generator would
  // return 0 forever.
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::uint32_t>(state_ >> 16);
  }
  // Gives 0 to n - 1; n must not be zero, because it is the divisor.
  unsigned Below(unsigned n) { return Next() % n; }

 private:
  std::uint64_t state_;
};

// An answer of arrays of objects: the day's orders of an account, up to `size` bytes.
std::string OrdersAnswer(std::size_t size) {
  Random random(17);
  std::string text = R"({"Code":"000","Msg":"","datas":{"Account":"9801234567","Orders":[)";
  for (unsigned seq = 1;; ++seq) {
    char row[512];
    const unsigned stock = random.Below(sizeof kStockNames / sizeof *kStockNames);
    // 1101 + Below(8000) lies between 1101 and 9100, so the stock code has four digits without
    // padding.
    std::snprintf(row, sizeof row,
                  R"({"Seq":"%u","Date":"2024/05/17","Time":"09:%02u:%02u","Stock":"%04u","Name":"%s",)"
                  R"("Side":"%s","Qty":"%u","Price":"%u.%02u","Filled":"%u","Status":"%s","Odd":%s,"Remark":null,)"
                  R"("Fees":[{"Kind":"Fee","Amount":"%u"},{"Kind":"Tax","Amount":"%u"}]})",
                  seq, random.Below(60), random.Below(60), 1101 + random.Below(8000), kStockNames[stock],
                  random.Below(2) ? "B" : "S", (1 + random.Below(10)) * 1000, 10 + random.Below(900),
                  random.Below(100), random.Below(10) * 100, kWords[random.Below(6)],
                  random.Below(5) == 0 ? "true" : "false", 20 + random.Below(900), random.Below(3000));
    // The 4 covers the comma before the row and the three closing characters "]}}", so the
    // finished text never exceeds `size`. The limit counts UTF-8 bytes; the code page 950 form is
    // shorter, as a Chinese character takes two bytes there instead of three.
    if (text.size() + std::char_traits<char>::length(row) + 4 > size) break;
    if (seq != 1) text += ",";
    text += row;
  }
  text += "]}}";
  return text;
}

// A mixed document: nested objects and arrays, numbers of every form, strings with escapes,
// Chinese text, booleans and nulls.
void MixedValue(Random& random, int depth, std::string& out);

void MixedString(Random& random, std::string& out) {
  out += '"';
  switch (random.Below(8)) {
    case 0:
    case 1:
      out += kWords[random.Below(sizeof kWords / sizeof *kWords)];
      out += kStockNames[random.Below(sizeof kStockNames / sizeof *kStockNames)];
      break;
    case 2:
      // A raw literal, so the backslashes themselves go into the document and the parser has to
      // decode the escapes. Being plain ASCII, they pass through both conversions unchanged.
      out += R"(line one\nline \"two\"\t\\ \u00e9t\u00e9)";
      break;
    default:
      // Lowercase words of 3 to 26 letters, for five draws in eight; they need no escaping.
      for (unsigned i = 0, n = 3 + random.Below(24); i < n; ++i) out += static_cast<char>('a' + random.Below(26));
      break;
  }
  out += '"';
}

void MixedScalar(Random& random, std::string& out) {
  char number[64];
  switch (random.Below(9)) {
    case 0: out += "true"; break;
    case 1: out += "false"; break;
    case 2: out += "null"; break;
    case 3:
      std::snprintf(number, sizeof number, "%d", static_cast<int>(random.Next()) - 1000000);
      out += number;
      break;
    case 4:
      std::snprintf(number, sizeof number, "%.6f", random.Next() / 7919.0);
      out += number;
      break;
    case 5:
      std::snprintf(number, sizeof number, "%.3e", random.Next() * 1.0e-12);
      out += number;
      break;
    // Draws 6, 7 and 8 land here, so a third of the scalars are strings.
    default: MixedString(random, out); break;
  }
}

void MixedValue(Random& random, int depth, std::string& out) {
  // From depth 6 on the pick is fixed at 9, which falls to the scalar branch and ends the
  // recursion. Above that, 0 and 1 give an array, 2 and 3 an object, and the other eight of twelve
  // a scalar.
  const unsigned pick = depth >= 6 ? 9 : random.Below(12);
  if (pick < 2) {
    out += '[';
    // A count of 0 is possible and gives an empty array; the object branch below does likewise.
    for (unsigned i = 0, n = random.Below(12); i < n; ++i) {
      if (i != 0) out += ',';
      MixedValue(random, depth + 1, out);
    }
    out += ']';
  } else if (pick < 4) {
    out += '{';
    for (unsigned i = 0, n = random.Below(10); i < n; ++i) {
      if (i != 0) out += ',';
      // The literal opens the key's quote and the append after the number closes it. With 40
      // possible numbers, a key can occur twice in one object.
      out += random.Below(6) == 0 ? "\"名稱" : "\"key";
      out += std::to_string(random.Below(40));
      out += "\":";
      MixedValue(random, depth + 1, out);
    }
    out += '}';
  } else {
    MixedScalar(random, out);
  }
}

std::string MixedDocument(std::size_t size) {
  Random random(4242);
  std::string text = "{\"generated\":\"mixed\",\"items\":[\n";
  // The size is tested between items, so the text ends somewhat past `size`: the last item is
  // finished and the closing added. OrdersAnswer, in contrast, stays below its limit.
  for (bool first = true; text.size() < size; first = false) {
    if (!first) text += ",\n";
    text += '{';
    for (unsigned i = 0, n = 4 + random.Below(8); i < n; ++i) {
      if (i != 0) text += ", ";
      text += "\"field" + std::to_string(i) + "\": ";
      MixedValue(random, 1, text);
    }
    text += '}';
  }
  text += "\n]}";
  return text;
}

std::string DataDirectory() {
  const char* fromEnvironment = std::getenv("BRISOLT_BENCH_DATA");
  // A variable that is set but empty counts as unset and gives the directory compiled in.
  return fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : BRISOLT_BENCH_DATA_DIR;
}

// Leaves `text` untouched when the file cannot be opened. An empty file still counts as found and
// gives an empty text.
bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  text = content.str();
  return true;
}

bool IsAscii(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

JsonInput FromUtf8(std::string name, std::string group, const std::string& utf8) {
  JsonInput input;
  input.name = std::move(name);
  input.group = std::move(group);
  input.cp950 = Iconv(utf8, "UTF-8", "CP950");
  input.utf8 = Iconv(input.cp950, "CP950", "UTF-8");
  // The test is on the converted bytes, so a text that lost its last non-ASCII characters in the
  // conversion counts as ASCII too.
  input.ascii = IsAscii(input.cp950);
  return input;
}

std::vector<JsonInput> MakeInputs() {
  std::vector<JsonInput> inputs;
  inputs.push_back(FromUtf8("gateway-login", "gateway", kLoginAnswer));
  inputs.push_back(FromUtf8("gateway-contacts", "gateway", kContactAnswer));
  inputs.push_back(FromUtf8("gateway-refusal-big5", "gateway", kRefusalAnswer));
  inputs.push_back(FromUtf8("orders-64k", "array-64k", OrdersAnswer(64 * 1024)));
  inputs.push_back(FromUtf8("mixed-1m", "mixed-1m", MixedDocument(1024 * 1024)));
  const std::string directory = DataDirectory();
  struct Standard {
    const char* file;
    const char* name;
    const char* group;
  };
  for (const Standard& standard : {Standard{"twitter.json", "twitter-big5", "big5"},
                                   Standard{"canada.json", "canada", "standard"},
                                   Standard{"citm_catalog.json", "citm-catalog", "standard"}}) {
    std::string text;
    if (!ReadFile(directory + "/" + standard.file, text)) {
      std::fprintf(stderr, "note: %s/%s not found, its benchmarks are left out\n", directory.c_str(), standard.file);
      continue;
    }
    inputs.push_back(FromUtf8(standard.name, standard.group, text));
  }
  return inputs;
}

}  // namespace

// The list is not changed after it is built, so pointers to its elements stay valid while
// benchmarks hold them.
const std::vector<JsonInput>& JsonInputs() {
  static const std::vector<JsonInput> inputs = MakeInputs();
  return inputs;
}

std::string Iconv(const std::string& text, const char* from, const char* to) {
  // iconv_open takes the target first, the reverse of this function's parameter order.
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("iconv_open ") + from + " to " + to);
  std::string out(text.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  while (inLeft > 0) {
    // iconv moves both pointers and both counts forward even when it stops early, so the next
    // round resumes at the byte that stopped it.
    if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      // The used length is taken before the resize, which may move the buffer and leave outPtr
      // dangling. For a text of 100 bytes the buffer starts at 216; with 1 byte left, used is 215,
      // the size becomes 432 and outLeft 217.
      const size_t used = out.size() - outLeft;
      out.resize(out.size() * 2);
      outPtr = out.data() + used;
      outLeft = out.size() - used;
    } else if (errno == EILSEQ) {
      ++in;  // a byte that starts no character the target has: dropped, as iconv -c does
      --inLeft;
    } else {
      break;  // an incomplete character at the end
    }
  }
  // Cuts the unwritten tail. An empty text skips the loop, leaves all 16 bytes unused and gives an
  // empty string.
  out.resize(out.size() - outLeft);
  iconv_close(cd);
  return out;
}

}  // namespace brisolt_bench
