/*
 * Loads the customers from a JSON file, or from a built-in table when there is no file yet, and
 * keeps them in a map by ID. Both sources go through the same loop, which replaces plain passwords
 * by hashes in the JSON and then reads each customer from it. The JSON is written back only if
 * something in it changed. After that lookups use the map alone, so an edit to the file takes
 * effect at the next load.
 */
#include "customer_table.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "ascii_text.h"
#include "big5_text.h"
#include "file_text.h"
#include "password_hash.h"
#include "request_log.h"

namespace sandbox {
namespace {

using Json = nlohmann::ordered_json;

// The built-in customers: an ordinary one with both contacts (the demo's), one without e-mail,
// one with e-mail only, one whose password must be changed, and a sales ID.
Json BuiltInTable() {
  // Entries are made with the plain password, like one typed in by hand; the loading loop hashes
  // it before the table is first written.
  auto entry = [](const char* id, const char* name, const char* phone, const char* email,
                  bool sales, bool mustChange, const char* note) {
    return Json{{"id", id},         {"name", name},  {"note", note},  {"phone", phone},
                {"email", email},   {"sales", sales}, {"mustChangePassword", mustChange},
                {"password", kSandboxPassword}};
  };
  Json customers = Json::array();
  customers.push_back(entry("A123456789", "Lin Mei-ling", "0912345678", "a123456789@example.test", false, false,
                            "ordinary customer with mobile number and e-mail"));
  customers.push_back(entry("B223456789", "Chen Wei", "0922333444", "", false, false, "no e-mail address"));
  customers.push_back(entry("E123456789", "Huang Ya-ting", "", "e123456789@example.test", false, false,
                            "e-mail address only"));
  customers.push_back(entry("C123456789", "Wu Chih-hao", "0933555666", "c123456789@example.test", false, true,
                            "password must be changed: login answers 002"));
  customers.push_back(entry("SALE000123", "Tsai Shu-fen", "0955777888", "sale000123@example.test", true, false,
                            "sales ID: logs in through /Common/Login/PasswordForSales"));
  // Name and e-mail address in Chinese: the gateway answers them as code page 950 bytes.
  customers.push_back(entry("F223456789", "\u738b\u5c0f\u660e", "0966888999",
                            "\u738b\u5c0f\u660e@example.test", false, false,
                            "Chinese name and e-mail address, sent as code page 950"));
  return Json{{"customers", customers}};
}

// Missing and null both mean empty, so "phone": null is a customer without a phone. Another type
// is refused, not converted: the number 912345678 would have lost the leading zero of the phone
// number.
std::string TextMember(const Json& entry, const char* name) {
  auto it = entry.find(name);
  if (it == entry.end() || it->is_null()) return {};
  if (!it->is_string()) throw std::runtime_error(std::string("member \"") + name + "\" must be a text");
  return it->get<std::string>();
}

// A missing flag is false, but null is refused here, unlike in TextMember; so are 1 and "yes".
bool FlagMember(const Json& entry, const char* name) {
  auto it = entry.find(name);
  if (it == entry.end()) return false;
  if (!it->is_boolean()) throw std::runtime_error(std::string("member \"") + name + "\" must be true or false");
  return it->get<bool>();
}

}  // namespace

CustomerTable CustomerTable::LoadOrCreate(const std::string& path) {
  Json table;
  std::ifstream in(path);
  bool changed = false;
  if (!in) {
    table = BuiltInTable();
    changed = true;
    LogNote("customer table " + path + " created with the built-in customers");
  } else {
    std::stringstream text;
    text << in.rdbuf();
    // A syntax error gives a discarded value, not an exception, so it ends in the same readable
    // message as a file of the wrong shape.
    table = Json::parse(text.str(), nullptr, false);
    if (table.is_discarded() || !table.is_object() || !table.contains("customers") ||
        !table["customers"].is_array())
      throw std::runtime_error(path + " is not a customer table ({\"customers\": [...]})");
  }

  CustomerTable result;
  // By reference, because the hashing below edits the table that is later written back.
  for (auto& entry : table["customers"]) {
    try {
      if (!entry.is_object()) throw std::runtime_error("an entry is not an object");
      // The library hashes and sends Big5 bytes: hash the password in that form too.
      if (entry.contains("password")) {
        auto big5 = Utf8ToBig5(TextMember(entry, "password"));
        if (!big5) throw std::runtime_error("the password is not representable in Big5");
        // A plain password wins over a hash already in the entry. To change a password, add
        // "password" to the entry and restart; the old hash is overwritten.
        entry["passwordHash"] = HashPassword(*big5);
        entry.erase("password");
        changed = true;
      }
      Customer customer;
      customer.id = TextMember(entry, "id");
      // The map is keyed by the upper-case ID, while the file keeps its own spelling: "a123456789"
      // there is found as "A123456789".
      customer.id = UpperAscii(customer.id);
      if (customer.id.empty()) throw std::runtime_error("an entry has no \"id\"");
      customer.name = TextMember(entry, "name");
      customer.phone = TextMember(entry, "phone");
      customer.email = TextMember(entry, "email");
      customer.sales = FlagMember(entry, "sales");
      customer.mustChangePassword = FlagMember(entry, "mustChangePassword");
      customer.passwordHash = TextMember(entry, "passwordHash");
      if (customer.passwordHash.empty())
        throw std::runtime_error("customer " + customer.id + " has neither password nor passwordHash");
      // If two entries have the same ID, the later one replaces the earlier.
      result.customers_[customer.id] = customer;
    } catch (const nlohmann::json::exception& e) {
      // The JSON library's exceptions do not derive from std::runtime_error, so they need a
      // handler of their own to leave as the type the header promises, with the path in front.
      throw std::runtime_error(path + ": " + e.what());
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(path + ": " + e.what());
    }
  }
  // Written once, after all entries have passed: a bad entry throws before this, and the file
  // stays as it was, with its plain passwords still in it.
  if (changed) WriteFileText(path, table.dump(2) + "\n");
  return result;
}

// Expects the ID in upper case already, as it does not convert it. The caller gets a copy, so
// changing it does not alter the table.
std::optional<Customer> CustomerTable::Find(const std::string& id) const {
  auto it = customers_.find(id);
  if (it == customers_.end()) return std::nullopt;
  return it->second;
}

}  // namespace sandbox
