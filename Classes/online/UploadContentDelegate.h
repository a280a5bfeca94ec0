#pragma once

namespace korvane {

class UploadContent;

// What an upload tells its observers, on the main thread, each message to every observer in the
// order they were added. All optional.
class UploadContentDelegate {
public:
    virtual ~UploadContentDelegate() = default;
    virtual void uploadContentProgress(UploadContent& content) { (void)content; }
    virtual void uploadContentDidUpload(UploadContent& content) { (void)content; }
    virtual void uploadContentDidCancel(UploadContent& content) { (void)content; }
    virtual void uploadContentError(UploadContent& content) { (void)content; }
};

}  // namespace korvane
