// The rights of one function of the program (open, add, edit, delete):
// Tx60Security holds them, Tx60AdoSecurity fills them from the permissions
// table of a Tx60AdoConnection it registers with.
//
// Invariants:
//  1. All four rights are true until something sets them.
//  2. Reading a right that is false, with ShowError set, first shows the
//     refusal in the session's reading order (English off a session).
//  3. References between components never dangle: a component's liveness
//     token (Token()) turns null when it is destroyed, and holders test it.
//     A Tx60AdoSecurity leaves its connection's list when it is destroyed or
//     given another connection; a destroyed connection clears the reference.
//  4. A component belongs to one form or session and is used by one thread
//     at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class Tx60AdoConnection;

enum class Tx60FuncTypes { ft_Unknown = 0, ft_Form = 1, ft_Report = 2, ft_Proc = 3 };

class Tx60Security {
public:
  static constexpr std::string_view About = "v7.2013-10-25";

  // `name` is the component name, `ownerName` the component name of the
  // form it sits on (stored with the function it registers).
  explicit Tx60Security(std::string name = "x60Security", std::string ownerName = {});
  virtual ~Tx60Security();
  Tx60Security(const Tx60Security&) = delete;
  Tx60Security& operator=(const Tx60Security&) = delete;

  const std::string& Name() const { return name_; }
  const std::string& OwnerName() const { return ownerName_; }

  Tx60FuncTypes Func_type = Tx60FuncTypes::ft_Unknown;
  std::int32_t Func_id = 0;
  std::string Desc_a;
  std::string Desc_e;
  bool ShowError = false;

  // Reading shows the refusal first when the right is false and ShowError is set.
  bool CanOpen() const;
  bool CanAdd() const;
  bool CanEdit() const;
  bool CanDel() const;
  void SetCanOpen(bool v) { open_ = v; }
  void SetCanAdd(bool v) { add_ = v; }
  void SetCanEdit(bool v) { edit_ = v; }
  void SetCanDel(bool v) { del_ = v; }

  // Points at this component while it lives, then at nullptr.
  std::shared_ptr<Tx60Security*> Token() const { return token_; }

private:
  bool read(bool value, std::string_view arabic, std::string_view english) const;

  std::string name_;
  std::string ownerName_;
  bool open_ = true, add_ = true, edit_ = true, del_ = true;
  std::shared_ptr<Tx60Security*> token_;
};

class Tx60AdoSecurity : public Tx60Security {
public:
  explicit Tx60AdoSecurity(std::string name = "x60AdoSecurity", std::string ownerName = {});
  ~Tx60AdoSecurity() override;

  // Stores the reference and registers with that connection (leaving the
  // previous one's list); nullptr only leaves.
  void SetConnection(Tx60AdoConnection* connection);
  // nullptr when none is set or it is gone.
  Tx60AdoConnection* Connection() const;

private:
  std::shared_ptr<Tx60AdoConnection*> connection_;
};
