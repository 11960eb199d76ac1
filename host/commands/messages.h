// The Arabic texts that the commands answer with. The page compares some of them
// character for character, so they must never be reworded. Texts ending in ": "
// are prefixes: the underlying error's own text follows them.
#pragma once

#include <string_view>

namespace lumid::commands::text {

inline constexpr std::string_view kDataFolderUnknown = "تعذّر تحديد مجلد البيانات: ";
inline constexpr std::string_view kDataFolderCreate = "تعذّر إنشاء مجلد البيانات: ";
inline constexpr std::string_view kStateRead = "تعذّر قراءة البيانات المحفوظة: ";
inline constexpr std::string_view kStateTooLarge = "البيانات أكبر من الحد المسموح (1 ميغابايت)";
inline constexpr std::string_view kStateNotJson = "البيانات ليست بصيغة JSON سليمة";
inline constexpr std::string_view kStateSave = "تعذّر حفظ البيانات: ";
inline constexpr std::string_view kFileTooLarge = "الملف أكبر من الحد المسموح (10 ميغابايت)";
inline constexpr std::string_view kNameEmpty = "اسم الملف فارغ";
inline constexpr std::string_view kNameTooLong = "اسم الملف أطول من الحد المسموح (100 حرف)";
inline constexpr std::string_view kNamePath = "اسم الملف يحتوي مساراً غير مسموح";
inline constexpr std::string_view kNameChars = "اسم الملف يحتوي محارف غير مسموحة";
inline constexpr std::string_view kNameLastChar = "اسم الملف ينتهي بمحرف غير مسموح";
inline constexpr std::string_view kNameType = "نوع الملف غير مسموح — الصور فقط (PNG أو JPG)";
inline constexpr std::string_view kNameReserved = "اسم الملف محجوز في ويندوز";
inline constexpr std::string_view kDownloadsUnknown = "تعذّر تحديد مجلد التنزيلات: ";
inline constexpr std::string_view kDownloadsCreate = "تعذّر إنشاء مجلد التنزيلات: ";
inline constexpr std::string_view kOutsideDownloads = "مسار الملف خارج مجلد التنزيلات";
inline constexpr std::string_view kNoFreeName = "تعذّر إيجاد اسم ملف متاح";
inline constexpr std::string_view kFileSave = "تعذّر حفظ الملف: ";
inline constexpr std::string_view kUrlRefused = "هذا الرابط غير مسموح بفتحه";
inline constexpr std::string_view kUrlOpen = "تعذّر فتح الرابط: ";

// Appended to kStateRead when the saved file is not UTF-8.
inline constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

}  // namespace lumid::commands::text
