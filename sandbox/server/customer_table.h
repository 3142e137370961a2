// The brokerage's customers as the sandbox knows them: a JSON file in the data directory,
// written from a built-in table on first start and editable afterwards. A customer entry may
// carry a plain "password" for convenience; the sandbox replaces it by its hash ("passwordHash")
// when it loads the file, so no password stays on disk in the clear.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace sandbox {

struct Customer {
  std::string id;           // upper case, as the library sends it
  std::string name;         // UTF-8; shown on the dashboard
  std::string phone;        // may be empty
  std::string email;        // may be empty
  bool sales = false;       // logs in through the sales login
  bool mustChangePassword = false;
  std::string passwordHash;
};

// The password every built-in customer has, so that the README can name it.
inline constexpr const char* kSandboxPassword = "Sandbox-2468";

class CustomerTable {
 public:
  // Loads `path`, creating it from the built-in table when it does not exist. Throws
  // std::runtime_error with a readable text when the file cannot be read or understood.
  static CustomerTable LoadOrCreate(const std::string& path);

  std::optional<Customer> Find(const std::string& id) const;
  std::size_t size() const { return customers_.size(); }
  const std::map<std::string, Customer>& all() const { return customers_; }

 private:
  std::map<std::string, Customer> customers_;
};

}  // namespace sandbox
