// Texts in the session language, the message routines that show boxes in the
// browser of the session whose event the calling thread serves, the core log
// of the data folder, the check for SQL fragments in a text, and the small
// text, date and value conversions the forms share.
//
// Invariants:
//  1. The language is the calling session's (UniMainModule()->IsArabic);
//     off a session's event it is English and nothing is shown.
//  2. Message routines never fail towards their caller; the abandoning ones
//     always end the event with web::Abandon after queueing their box.
//  3. The core log (data folder + "Tallorix.LOG") is UTF-8, one line per
//     call, written under the file's process-wide lock; CR and LF inside a
//     line are escaped, so a user-supplied part can neither split nor forge
//     a line. A failing append is swallowed.
//  4. The conversion helpers are pure and never show a message.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/DataSet.h"
#include "platform/db/DateTime.h"
#include "platform/db/Money.h"
#include "platform/db/Value.h"
#include "platform/web/MessageBox.h"

namespace web {
class Form;
}

// ---- Texts of the session language ---------------------------------------------

// The Arabic text in an Arabic session, else the English one.
std::string LangText(std::string_view arabicText, std::string_view englishText);
std::string LangText2(std::string_view arabicText, std::string_view englishText);

// ---- Message routines -----------------------------------------------------------
// `form` names the form the box belongs to; boxes of this server cover the
// whole page of the session, so it only documents the caller's intent.

// The Arabic caption of a message-box caption or button ("&Yes" -> "نعم ");
// the text itself when the table has none.
std::string_view ArabicBoxCaption(std::string_view english);
// A box's caption and button captions in the language of `arabic` (empty
// button captions take their result's English caption first); the English
// ones lose their access-letter "&".
void TranslateBoxCaptions(web::MessageBox& box, bool arabic);
// A confirmation with Yes and No ("Confirm"), in the language of `isArabic`.
web::MessageBox YesNoQuestion(std::string_view text, bool isArabic, bool defaultYes = false);

// The box ShowMsg shows: an error box with an OK button, captioned and laid
// out in the session language.
web::MessageBox ErrorMessageBox(std::string_view text, bool isArabic);
// The box ShowInfoAndAbort shows: an information box with an OK button.
web::MessageBox InfoMessageBox(std::string_view text, bool isArabic);

// Shows the error box and returns at once.
void ShowMsg(web::Form* form, std::string_view text);
void ShowMsg2(web::Form* form, std::string_view text);
// ShowMsg, then abandons the event.
[[noreturn]] void ShowMsgAndAbort(std::string_view text, web::Form* form = nullptr);
// An information box, then abandons the event.
[[noreturn]] void ShowInfoAndAbort(std::string_view text, web::Form* form = nullptr);
// The text of a known English message in the session language; any other
// text unchanged.
std::string LocalizedErrorText(std::string_view text, bool isArabic);
// Shows LocalizedErrorText of the text as an error box, then abandons the event.
[[noreturn]] void ShowLocalizedErrorAndAbort(std::string_view text, web::Form* form = nullptr);

// ---- Core log ---------------------------------------------------------------------

// Appends one line to the core log of the calling session's data folder;
// nothing off a session's event or when the append fails.
void AppendLog(std::string_view text);
// Appends one line to the log file `file`; a failure is swallowed.
void AppendCoreLog(const std::filesystem::path& file, std::string_view text);

// ---- SQL fragments ------------------------------------------------------------------

inline constexpr std::array<std::string_view, 32> SQLBlockList = {
    "--",     ";--",     ";",     "/*",       "*/",         "''",         "@@",    "@",
    "char",   "nchar",   "varchar", "nvarchar", "alter",    "begin",      "cast",  "create",
    "cursor", "declare", "delete", "drop",     "end",        "exec",       "execute", "fetch",
    "insert", "kill",    "select", "sys",      "sysobjects", "syscolumns", "table", "update"};

// False when any fragment of SQLBlockList occurs in the text, in any letter
// case, also inside a word ("Legend" holds "end").
bool IsSafeText(std::string_view text);

// ---- Dates -----------------------------------------------------------------------------

// "2024-3-5"; with the flag "#2024-3-5#".
std::string DateToSQLText(bool withHashes, const db::DateTime& date);
// "2024-3-5"; the flag changes nothing.
std::string DateToYMDText(bool flag, const db::DateTime& date);
// "20240305".
std::string DateToYYYYMMDD(const db::DateTime& date);
// hour * 10000 + minute * 100 + second.
std::int32_t TimeToNum(const db::DateTime& time);
// "5/3/2024" -> 20240305: three parts (day, month, year) cut at any of
// blank - . / : \; a part that is no number counts 0; a result beyond the
// 32-bit range gives 0.
std::int32_t TextToDateNum(std::string_view text);
std::int32_t TextToDateNum2(std::string_view text);
// An eight-digit date-number text to a calendar date; nullopt when it names
// no date.
std::optional<db::DateTime> DateNumTextToDate(std::string_view text);
// "dd-mm-yyyy".
std::string DateNumToDMYText(std::int32_t dateNumber);
void SplitDateNum(std::int32_t dateNumber, int& year, int& month, int& day);
int DayOfDate(const db::DateTime& date);

// ---- Numbers and names -------------------------------------------------------------------

// Decimal text left-padded with "0" to (width mod 16); a longer number stays whole.
std::string IntToStrZ(int width, std::int32_t value);
// 32 upper-case hexadecimal digits of 16 fresh random bytes, then the suffix.
std::string NewGuidName(std::string_view suffix);

// ---- Fields and values -----------------------------------------------------------------

// The field's value (its old value with the flag) as an integer; null or a
// value that does not convert gives 0.
std::int64_t FieldAsInt(const db::DataSet& dataSet, std::string_view field, bool useOldValue = false);
db::Money FieldAsCurr(const db::DataSet& dataSet, std::string_view field, bool useOldValue = false);
bool FieldAsBool(const db::DataSet& dataSet, std::string_view field);
std::string FieldToIntText(const db::DataSet& dataSet, std::string_view field);
std::string FieldToTrimText(const db::DataSet& dataSet, std::string_view field);
std::string FieldToTextDef(const db::DataSet& dataSet, std::string_view field);

// Integer of a value after trimming; 0 when it is none.
std::int64_t VarToInt(const db::Value& value);
// Text of a value (flags "TRUE"/"FALSE"), trimmed; blank gives "0".
std::string VarToTrimText(const db::Value& value);
// Text of a value; empty gives "0".
std::string VarToTextDef(const db::Value& value);
// Money of a value's text; 0 when it is none.
db::Money VarToCurr(const db::Value& value);
std::string VarToCurrText(const db::Value& value);

// The first token: one leading separator skipped, then up to the next separator.
std::string NextToken(std::string_view text, std::string_view separators);
