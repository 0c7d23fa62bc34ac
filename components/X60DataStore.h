// Tx60DataStore: keeps chosen properties of a form's controls in the program
// INI file between runs (section SectionName, key the control's name).
//
// Invariants:
//  1. An entry names its control; the control is looked up in the owning
//     form at each use, so an entry never reaches a control that is gone:
//     such an entry is dropped at the next DataRead or DataWrite.
//  2. Only properties of the accepted kinds can be registered (integers,
//     enumerations such as Booleans, floating point and texts); the
//     properties each control kind offers are listed in X60DataStore.cpp.
//  3. Entries are found by control name without letter case; the first wins.
#pragma once

#include "platform/db/Value.h"

#include <string>
#include <string_view>
#include <vector>

namespace web {
class Container;
class Control;
}  // namespace web

enum class Tx60PropKind { Integer, Int64, Char, Enumeration, Float, Text };

class Tx60DataStore {
public:
  // `owner` is the form whose controls are kept; it must outlive the store.
  Tx60DataStore(std::string name, web::Container& owner);

  const std::string& Name() const { return name_; }
  const std::string& SectionName() const { return section_; }
  // Blank restores the owner's component name.
  void SetSectionName(std::string_view section);

  // Appends an entry; a property of another kind (or unknown) shows the
  // refusal and abandons the event.
  void AddControl(web::Control* C, std::string_view PropName);
  void DeleteControl(web::Control* C);
  void DeleteControl(std::string_view ControlName);
  std::size_t Count() const { return entries_.size(); }

  // Sets every registered property from the INI file; a failing entry shows
  // its error and the next one follows.
  void DataRead();
  void DataWrite();
  // The stored value of that control's entry in the entry's kind (Integer,
  // Float or Text; an enumeration as its value's name).
  db::Value ReadItemData(std::string_view ControlName);
  void SetData(std::string_view ControlName, const db::Value& Data);

private:
  struct Entry {
    std::string control;
    std::string prop;
    Tx60PropKind kind;
  };
  Entry* entry(std::string_view controlName);
  web::Control* resolve(const Entry& e) const;
  void apply(web::Control& c, const Entry& e, const db::Value& v);
  db::Value current(web::Control& c, const Entry& e) const;
  db::Value stored(const Entry& e, std::string_view key) const;
  void dropGone();

  std::string name_;
  web::Container* owner_;
  std::string section_;
  std::vector<Entry> entries_;
};
