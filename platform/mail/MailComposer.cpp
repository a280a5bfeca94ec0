/*
 * Builds a mailto URL from the composer's recipients, subject and body and hands it to the desktop
 * mail program through ui::runMailProgram. Attachments are written to files in a fresh temporary
 * folder and passed before the URL, each as a "--attach" argument followed by its path. The
 * setters only store fields. present() does all the work and reports through finish() to the
 * delegate, either on a posted run-loop turn or from the hand-off callback.
 */
#include "mail/MailComposer.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "fnd/ChildProcess.h"
#include "fnd/Files.h"
#include "fnd/Log.h"
#include "fnd/RunLoop.h"
#include "ui/DesktopHandOff.h"

namespace mail {

namespace {

// Everything but the unreserved characters escaped ("@" kept for addresses).
std::string escape(const std::string& s, bool address) {
    // Bytes outside letters, digits and "-._~" become "%" plus two uppercase hex digits, high
    // nibble first; a space (0x20) becomes "%20".
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        // "@" is kept only for addresses, so a subject "x@y" becomes "x%40y".
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || (address && c == '@')) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Addresses are escaped one by one and comma-separated; an empty list gives an empty string,
// leaving "mailto:" with no recipient.
std::string joined(const std::vector<std::string>& addresses) {
    std::string out;
    for (const auto& a : addresses) {
        if (!out.empty()) out += ',';
        out += escape(a, true);
    }
    return out;
}

std::string safeFileName(const std::string& name) {
    // filename() drops every directory part, so "../../x.txt" becomes "x.txt"; "dir/" and "" both
    // give an empty leaf.
    std::string leaf = std::filesystem::path(name).filename().string();
    if (leaf.empty() || leaf == "." || leaf == "..") return "attachment";
    return leaf;
}

}  // namespace

bool MailComposer::canSendMail() { return fnd::programExists(ui::kMailProgram); }

void MailComposer::addAttachmentData(std::string data, std::string mimeType, std::string fileName) {
    attachments_.push_back(Attachment{std::move(data), std::move(mimeType), safeFileName(fileName)});
}

std::string MailComposer::mailtoURL() const {
    std::string url = "mailto:" + joined(to_);
    std::vector<std::string> fields;
    if (!cc_.empty()) fields.push_back("cc=" + joined(cc_));
    if (!bcc_.empty()) fields.push_back("bcc=" + joined(bcc_));
    if (!subject_.empty()) fields.push_back("subject=" + escape(subject_, false));
    if (!body_.empty()) fields.push_back("body=" + escape(body_, false));
    // The first field is joined with "?" and the rest with "&", e.g.
    // "mailto:a@b?cc=c@d&subject=Hi".
    for (std::size_t i = 0; i < fields.size(); ++i) url += (i ? "&" : "?") + fields[i];
    return url;
}

void MailComposer::finish(ComposeResult result, const fnd::Error* error) {
    // With no delegate set, the result is dropped.
    if (delegate_) delegate_->mailComposerDidFinish(*this, result, error);
}

bool MailComposer::present() {
    // The callbacks hold this shared pointer, so the composer lives until its result is reported;
    // present() needs the composer to be owned by a shared_ptr.
    auto self = shared_from_this();
    std::vector<std::string> args;
    if (!attachments_.empty()) {
        // Each attachment under its own name, in a folder of its own.
        std::string folderTemplate = (std::filesystem::temp_directory_path() / "korvane-mail-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in folderTemplate's own buffer, so the paths below are built
        // from folderTemplate.
        const char* folder = mkdtemp(folderTemplate.data());
        bool ok = folder != nullptr;
        for (std::size_t i = 0; ok && i < attachments_.size(); ++i) {
            // A subfolder per index keeps equal names apart: two "photo.jpg" go to 0/photo.jpg and
            // 1/photo.jpg.
            std::filesystem::path dir = std::filesystem::path(folderTemplate) / std::to_string(i);
            std::error_code ec;
            std::filesystem::create_directory(dir, ec);
            const std::string path = (dir / attachments_[i].fileName).string();
            // The loop stops after the first attachment that fails.
            ok = !ec && fnd::writeFileAtomically(path, attachments_[i].data);
            args.push_back("--attach");
            args.push_back(path);
        }
        if (!ok) {
            fnd::logLine("A mail attachment could not be written.");
            fnd::Error error(kMailErrorDomain, kMailErrorHandOffFailed);
            // The failure is posted instead of reported at once, so the delegate hears it on a
            // later turn, as it does on success.
            fnd::RunLoop::current().post([self, error] { self->finish(ComposeResult::Failed, &error); });
            return false;
        }
    }
    args.push_back(mailtoURL());
    ui::runMailProgram(args, [self](ui::HandOffResult r) {
        if (r == ui::HandOffResult::HandedOver) {
            self->finish(ComposeResult::Saved, nullptr);
            return;
        }
        // A missing program gives kMailErrorNoMailProgram; every other outcome gives
        // kMailErrorHandOffFailed.
        fnd::Error error(kMailErrorDomain, r == ui::HandOffResult::NoProgram ? kMailErrorNoMailProgram
                                                                             : kMailErrorHandOffFailed);
        self->finish(ComposeResult::Failed, &error);
    });
    return true;
}

}  // namespace mail
