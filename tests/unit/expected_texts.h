// The texts the page compares with, character for character. Kept apart from
// the commands' own copy so that an accidental edit there fails the tests.
#pragma once

#include <string>

namespace lumid::test::expected {

// Texts ending in a colon and a space are openings with room for a detail after them; the trailing
// space is part of the text.
inline const std::string kDataFolderUnknown = "تعذّر تحديد مجلد البيانات: ";
inline const std::string kDataFolderCreate = "تعذّر إنشاء مجلد البيانات: ";
inline const std::string kStateRead = "تعذّر قراءة البيانات المحفوظة: ";
// The limit is spelled out in the wording, so changing it means changing this text too.
inline const std::string kStateTooLarge = "البيانات أكبر من الحد المسموح (1 ميغابايت)";
inline const std::string kStateNotJson = "البيانات ليست بصيغة JSON سليمة";
inline const std::string kStateSave = "تعذّر حفظ البيانات: ";
inline const std::string kFileTooLarge = "الملف أكبر من الحد المسموح (10 ميغابايت)";
inline const std::string kNameEmpty = "اسم الملف فارغ";
// Characters are counted after trimming, not bytes: 96 Arabic letters plus ".png" make 100 and
// pass, 97 make 101 and get this text.
inline const std::string kNameTooLong = "اسم الملف أطول من الحد المسموح (100 حرف)";
// Comes before the character and type rules: "../x?.gif" gets this text, while "a/b.png" gets the
// next one.
inline const std::string kNamePath = "اسم الملف يحتوي مساراً غير مسموح";
inline const std::string kNameChars = "اسم الملف يحتوي محارف غير مسموحة";
inline const std::string kNameLastChar = "اسم الملف ينتهي بمحرف غير مسموح";
inline const std::string kNameType = "نوع الملف غير مسموح — الصور فقط (PNG أو JPG)";
// Applies to the whole stem, in either case: "nul.jpeg" is refused, "NUL1.png" is not.
inline const std::string kNameReserved = "اسم الملف محجوز في ويندوز";
inline const std::string kDownloadsUnknown = "تعذّر تحديد مجلد التنزيلات: ";
inline const std::string kDownloadsCreate = "تعذّر إنشاء مجلد التنزيلات: ";
inline const std::string kOutsideDownloads = "مسار الملف خارج مجلد التنزيلات";
inline const std::string kNoFreeName = "تعذّر إيجاد اسم ملف متاح";
inline const std::string kFileSave = "تعذّر حفظ الملف: ";
inline const std::string kUrlRefused = "هذا الرابط غير مسموح بفتحه";
inline const std::string kUrlOpen = "تعذّر فتح الرابط: ";

}  // namespace lumid::test::expected
