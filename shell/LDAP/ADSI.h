// TADSI: the domain lookups of the login and the domain user import, over
// the LDAP directory layer (platform/directory).
//
// Configuration lives in "Tallorix.ini":
//
//   [Directory]
//   Domains=example.com,branch.example.com   ; the only domains ever contacted
//   DefaultDomain=example.com                ; CurrentDomain(); may be empty
//
//   [Directory.example.com]
//   Url=ldaps://dc1.example.com              ; ldap:// needs StartTLS=1 unless loopback
//   BaseDN=dc=example,dc=com
//   BindDN=cn=svc-tallorix,ou=service,dc=example,dc=com   ; empty = anonymous lookups
//   BindPassword=enc1:...                    ; stored sealed (tallorix encrypt-secret)
//   Profile=ActiveDirectory                  ; or OpenLDAP
//   StartTLS=0
//   CAFile=/etc/ssl/certs/ca.pem
//   PageSize=500
//   Timeout=10
//   Attr.<field>=<attribute>                 ; overrides one entry of the profile's map:
//       UserFilter GroupFilter LoginName PrincipalName FullName Description GroupName
//       MemberOf Member AccountControl LockoutTime PasswordLastSet PasswordReset
//       GroupType DisabledLockoutValue
//
// Invariants:
//   1. With UserName set (the typed account), every lookup first binds as
//      that account with Password, so a wrong password fails the lookup; an
//      empty Password fails it before any bind. With UserName empty, lookups
//      use the configured service account and check no password: the login
//      must always set the typed name and password.
//   2. No operation throws: lookups give false and one log line
//      "GetUser2:" + the error text (never a password); walks stop early.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/directory/Directory.h"

class IniFile;
namespace secrets { class SecretKey; }

struct TPassword {
  bool Expired = false;
  bool NeverExpires = false;
  bool CannotChange = false;
};

struct TADSIUserInfo {
  std::string UID;           // the account name asked for
  std::string UserName;      // full name
  std::string Description;
  TPassword Password;
  bool Disabled = true;
  bool LockedOut = true;
  std::string Groups;        // group names joined by ","
};

// Reads the [Directory] sections of an INI file. Bind passwords are read from
// their stored form with `key`; a domain listed without a section, or with
// no Url or BaseDN, is left out (and logged by the caller's AppendLog).
directory::Config LoadDirectoryConfig(const IniFile& ini, const secrets::SecretKey& key);

class TADSI {
public:
  // Configuration from the program folder's "Tallorix.ini" and key.
  TADSI();
  // Given configuration (tests, tools); CurrentDomain is `defaultDomain`.
  explicit TADSI(directory::Config config, std::string defaultDomain = {});

  // The account that lookups bind as (see invariant 1).
  void SetUserName(std::string userName) { FUserName = std::move(userName); }
  void SetPassword(std::string password) { FPassword = std::move(password); }
  const std::string& UserName() const { return FUserName; }

  // The server process's account name and the configured default domain.
  const std::string& CurrentUser() const { return FCurrentUser; }
  const std::string& CurrentDomain() const { return FCurrentDomain; }

  // The reason of the last false result (empty after a success).
  const std::string& LastError() const { return FLastError; }

  // Empty domain -> CurrentDomain, empty user -> CurrentUser; false when
  // either stays empty, for an unknown domain, or when the lookup fails.
  // The record is reset first with Disabled and LockedOut true.
  bool GetUser2(std::string_view domain, std::string_view userName, TADSIUserInfo& info);
  // GetUser2 succeeds, the account is neither disabled nor locked out, and
  // when `group` is given the account is in it (IsInGroupList).
  bool Authenticate2(std::string_view domain, std::string_view userName, std::string_view group);
  // False when either is empty; true when equal ignoring case, or when the
  // trimmed lower-case group is one whole ","-separated item of the list.
  static bool IsInGroupList(std::string_view group, std::string_view groupList);

  // Every user, then every group, of the domain (paged). False when the
  // walk failed part-way (LastError says why); objects already given stay given.
  using TADSIObjectCallback = std::function<void(const directory::DirectoryObject&)>;
  bool EnumerateObjects(std::string_view domain, const TADSIObjectCallback& callback);
  // The members of the group named `group` in the domain.
  bool EnumerateGroupMembers(std::string_view domain, std::string_view group, const TADSIObjectCallback& callback);

private:
  bool fail(std::string error);

  directory::Directory FDirectory;
  std::string FUserName;
  std::string FPassword;
  std::string FCurrentUser;
  std::string FCurrentDomain;
  std::string FLastError;
};
