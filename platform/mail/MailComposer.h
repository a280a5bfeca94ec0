#pragma once
#include <memory>
#include <string>
#include <vector>

#include "fnd/Error.h"

namespace mail {

class MailComposer;

// The platform's numbering.
enum class ComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

inline constexpr const char* kMailErrorDomain = "MailErrorDomain";
inline constexpr int kMailErrorNoMailProgram = 1;
inline constexpr int kMailErrorHandOffFailed = 2;

// Hears how composing ended. Not owned.
class MailComposerDelegate {
public:
    virtual ~MailComposerDelegate() = default;
    virtual void mailComposerDidFinish(MailComposer& composer, ComposeResult result, const fnd::Error* error) = 0;
};

// The stand-in for the phone's mail composer: the message is put together here and handed to
// the desktop's mail program (ui::kMailProgram) as a mailto URL, attachments as files of their
// own names in a private temporary folder, each as one argument that no shell reads. The user
// finishes (or drops) the message there, so a hand-off that worked reports Saved: the message
// waits in the mail program, it was not sent from here. Without a mail program the user is told
// so and the result is Failed with kMailErrorNoMailProgram. Main thread only.
class MailComposer : public std::enable_shared_from_this<MailComposer> {
public:
    // A program to hand mail to is installed.
    static bool canSendMail();

    MailComposerDelegate* delegate() const { return delegate_; }
    void setDelegate(MailComposerDelegate* d) { delegate_ = d; }

    void setToRecipients(std::vector<std::string> r) { to_ = std::move(r); }
    void setCcRecipients(std::vector<std::string> r) { cc_ = std::move(r); }
    void setBccRecipients(std::vector<std::string> r) { bcc_ = std::move(r); }
    void setSubject(std::string s) { subject_ = std::move(s); }
    // An HTML body is handed over as its text.
    void setMessageBody(std::string body, bool isHTML) { body_ = std::move(body); html_ = isHTML; }
    // The file name is reduced to its last component; an empty or dot name becomes "attachment".
    void addAttachmentData(std::string data, std::string mimeType, std::string fileName);

    // The message as a mailto URL (recipients, cc, bcc, subject and body percent-encoded).
    std::string mailtoURL() const;
    // Hands the message over; the delegate hears the result on a later run-loop turn. False
    // when an attachment could not be written (the delegate then hears Failed as well).
    bool present();

private:
    struct Attachment {
        std::string data, mimeType, fileName;
    };
    void finish(ComposeResult result, const fnd::Error* error);

    MailComposerDelegate* delegate_ = nullptr;
    std::vector<std::string> to_, cc_, bcc_;
    std::string subject_, body_;
    bool html_ = false;
    std::vector<Attachment> attachments_;
};

}  // namespace mail
