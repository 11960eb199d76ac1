// The page's print request (the certificate's «حفظ PDF» button): GTK's print
// dialog opens on a landscape A4 page without margins, with the PDF file
// target chosen and a free file name in the downloads folder; a print that
// fails is told in the page's toast.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "shell/app_handle.h"

namespace lumid::backend {

// The file the PDF goes to by default.
inline constexpr const char* kCertificatePdfName = "شهادة-لوميد.pdf";

// The first of the certificate's name and its numbered alternatives
// ("شهادة-لوميد (2).pdf" ...) at which nothing exists in `folder`; nullopt when
// all are taken.
std::optional<std::filesystem::path> free_pdf_path(const std::filesystem::path& folder);

// Answers the web view's print requests with the dialog described above.
// `paths` must outlive the web view.
void install_certificate_print(WebKitWebView* web_view, const shell::PathService& paths);

}  // namespace lumid::backend
