#include "soak_orders.h"

#include <cstdio>
#include <vector>

namespace soak {
namespace {

// Big5 bytes, written out: the sources stay ASCII.
const char* const kSides[] = {"\xB6\x52\xB6\x69" /* buy */, "\xBD\xE6\xA5\x58" /* sell */};
struct Stock {
  const char* code;
  const char* name;
};
const Stock kStocks[] = {
    {"2330", "\xA5\x78\xBF\x6E\xB9\x71"},  // TSMC
    {"2317", "\xC2\x45\xAE\xFC"},          // Hon Hai
    {"2454", "\xC1\x70\xB5\x6F\xAC\xEC"},  // MediaTek
    {"2412", "\xA4\xA4\xB5\xD8\xB9\x71"},  // Chunghwa Telecom
    {"2881", "\xB4\x49\xA8\xB9\xAA\xF7"},  // Fubon Financial
    {"2882", "\xB0\xEA\xAE\xF5\xAA\xF7"},  // Cathay Financial
};
const char* const kKinds[] = {"\xAD\xAD\xBB\xF9" /* limit */, "\xA5\xAB\xBB\xF9" /* market */};
const char* const kOrder = "\xA9\x65\xB0\x55";          // order
const char* const kLots = "\xB1\x69";                   // lots
const char* const kDollars = "\xA4\xB8";                // dollars
const char* const kToday = "\xB7\xED\xA4\xE9\xA6\xB3\xAE\xC4";  // valid today
const char* const kCustomer = "\xAB\xC8\xA4\xE1";       // customer
const char* const kNote = "\xB3\xC6\xB5\xF9";           // note
// Trail bytes 0x5C: three characters whose second byte is a reverse solidus, then "success".
const char* const kBackslashTrails = "\xB3\x5C\xA5\x5C\xBB\x5C" "\xA6\xA8\xA5\x5C";
const char* const kName = "\xA4\xFD\xA4\x70\xA9\xFA";  // a person's name

}  // namespace

std::string OrderText(std::mt19937& random, const std::string& customer, long serial) {
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  const Stock& stock = kStocks[pick(sizeof kStocks / sizeof kStocks[0])];
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, " %u%s %u.%02u%s ", static_cast<unsigned>(1 + pick(50)), kLots,
                static_cast<unsigned>(10 + pick(990)), static_cast<unsigned>(pick(100)), kDollars);
  std::string text = std::string(kOrder) + " #" + std::to_string(serial) + " " + kSides[pick(2)] + " " +
                     stock.code + " " + stock.name + numbers + kKinds[pick(2)] + " " + kToday + " " +
                     kCustomer + " " + customer;
  // A note on some orders: the reverse-solidus trail bytes, a name, and now and then a long
  // memo of a few kilobytes.
  switch (pick(4)) {
    case 0:
      text += std::string(" ") + kNote + ":" + kBackslashTrails;
      break;
    case 1:
      text += std::string(" ") + kNote + ":" + kName + " \\ \"" + kBackslashTrails + "\"";
      break;
    case 2:
      if (pick(4) == 0) {
        text += std::string(" ") + kNote + ":";
        for (std::size_t i = 0, n = 50 + pick(200); i < n; ++i) text += kBackslashTrails;
      }
      break;
    default:
      break;
  }
  return text;
}

std::string MalformedOrderText(std::mt19937& random, const std::string& customer, long serial) {
  std::string text = OrderText(random, customer, serial);
  return text + "\xA4";  // a lead byte with no trail byte
}

}  // namespace soak
