// The screen keys of the system and their captions; see Registration.h.
// Captions are as the screens themselves register them.
// Captions are kept byte for byte, leading, trailing and double blanks
// included: they are the texts users see in the rights editor.
#include "core/session/Registration.h"

#include <string_view>

namespace {

struct ScreenCaption {
  std::string_view key;
  std::string_view english;
  std::string_view arabic;
};

// Screens that a registered procedure opens come first; then the keys that
// no procedure opens (detail screens opened from other screens, and keys that
// only the rights editor lists).
constexpr ScreenCaption kScreens[] = {
    {"Group_Sec", "Group_Sec", "المجموعات والمستخدمين"},
    {"Settings_General", "Settings_General", "خيارات عامة"},
    {"Doc_List", "Setup Documents List", "إعداد قائمة أنواع المستندات"},
    {"Rep_400", "Accounts List", "دليل الحسابات"},
    {"Acc_Tree", "Setup Accounts Directory", "إعداد دليل الحسابات"},
    {"Rep_403", "Journal details", "قيد اليومية"},
    {"Centers_List", "Setup Cost Centers List", "إعداد قوائم مراكز التكلفة"},
    {"Year_Close", "Close Fiscal Year", "Close Fiscal Year"},
    {"Journal_Edit", "Journal details", "قيد اليومية"},
    {"Firm_List", "Setup Firms List", "إعداد قوائم الشركات"},
    {"Year_List", "Setup Fiscal Years", "إعداد السنوات المالية"},
    {"Firm_Allowed", "Setup Allowed Firms", "تحديد الشركات المتاحة للمستخدمين"},
    {"Acc_Close", "Setup Closing Accounts", "تحديد حسابات الإقفال"},
    {"BS_Design", "Balance Sheet Design", "تصميم بنود الميزانية"},
    {"Rep415_CollectingReceipt", "Trans. Credits Report", "تقرير سندات القبض"},
    {"Rep_401", "Opening Balances", "الأرصدة الافتتاحية"},
    {"Rep_402", "Journals", "اليومية العامة"},
    {"Rep_404", "Unbalanced Journals", "القيود الغير متزنة"},
    {"Rep_405", "Cost Centers Reporting", "تقارير مراكز التكلفة"},
    {"Rep_407", "Balance Sheet", "ميزان المراجعة"},
    {"Rep_408", "General Ledger", "الأستاذ العام"},
    {"Rep_410", "Profit & Loss Statement", "قائمة الدخل"},
    {"Rep_411", "Journals that still not finalized", "القيود التي مازالت تحت المراجعة"},
    {"Rep_412", "Financial Statement", "المركز المالي"},
    {"Rep_413", "Merged Balance Sheet", "ميزانية مدمجة"},
    {"Rep_417", "Vouchers", "السندات المالية"},
    {"Rep_Design", "Edit reports design", "التعديل في تصاميم التقارير"},
    {"Journal_Post", "Journals revision state", "إتاحة / إنهاء مراجعة قيد"},
    {"Journal_List", "Journals List for Specific Fiscal Period", "قيود اليومية لفترة مالية محددة"},
    {"Acc_Starting", "Opening Balances", "الأرصدة الإفتتاحية"},
    {"Acc_Change", "Change account code", "تغيير رقم حساب"},
    {"Centers_Allow", "Prevent or allow using of cost centers", "منع أو إتاحة استخدام مراكز التكلفة"},
    {"Form_Util_01", " Adjust data", " ضبط البيانات"},
    {"Period_Close", "Close Fiscal Period", "إقفال الفترة المالية"},
    {"Year_Kill", "Erase Fiscal Year", "إلغاء عام مالي"},
    {"Currency_List", "Setup currencies and rates", "إعداد قوائم العملات وأسعار التحويل"},
    {"Rep_406", "General Ledger", "دفتر الأستاذ"},
    {"General_Backup_Option", "General Option Backup and Integration", "خيارات النسخ الاحتياطى والربط "},
    {"Acc_Post", " Post Hotel system  records to accounts", "ترحيل سندات نظام الفنادق للمحاسبة"},
    {"Acc_Pharmacy_Post", "Pharmacy Post records to accounts", "ترحيل سندات  نظام الصيدليات للمحاسبة"},
    {"Acc_Stock_Post", "Stock Post records to accounts", "ترحيل سندات  نظام المخازن للمحاسبة"},
    {"HotelBanks_List", "Hotel Banks Lists", "قوائم البنوك فنادق "},
    {"Hotel_Cust_Edit", "Customers list", "سجلات النزلاء"},
    {"Pharmacy_Bank_Edit", "Bank's list", "قوائم البنوك"},
    {"Pharmacy_Cust_Edit", "Customer details", "بيانات عميل"},
    {"Pharmacy_Vendor_Edit", "Vendor's list", "قوائم الموردين"},
    {"Stock_Bank_Edit", "Bank's list", "قوائم البنوك"},
    {"Stock_Vendor_Edit", "Vendor's list", "قوائم الموردين"},
    {"Stock_Cust_Edit", "Customer details", "بيانات عميل"},
    {"Group_Details", "Group_Details", "بيانات مجموعة"},
    {"User_Details", "User_Details", "بيانات مستخدم"},
    {"L_Dap_Manager", "L_Dap_Manager", "مدير الدليل النشط"},
    // No form of the system carries these three keys; they exist as rows of
    // the rights grid and as keys that rights texts may name.
    {"Mail_Sender", "Mail Sender", "مرسل الرسائل"},
    {"Migrate_Form", "Import Data", "استيراد البيانات "},
    {"My_SQL_Form", "My_SQL_Form", "اعداد قوائم البرنامج "},
};

}  // namespace

void RegisterRemainingScreenKeys(TRegistries& registries) {
  for (const ScreenCaption& screen : kScreens)
    if (!registries.findScreen(screen.key)) registries.addScreen(screen.key, screen.english, screen.arabic);
}
