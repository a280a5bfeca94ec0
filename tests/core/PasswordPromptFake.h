#pragma once
// Password prompts a test types into: each prompt checks the typed text against the stored
// digest as the drawn prompt does, so the tests go through the real digests.
#include <memory>
#include <string>
#include <vector>

#include "core/PasswordPromptPresenter.h"
#include "core/SecurityManager.h"

namespace kvtest {

struct FakePrompts {
    struct Prompt : korvane::PasswordPromptHandle {
        korvane::PasswordPromptRequest request;
        korvane::PasswordPromptAnswerHandler answer;
        bool open = true;
        void respond(korvane::PasswordPromptAnswer a) {
            if (!open) return;
            open = false;
            auto handler = std::move(answer);
            if (handler) handler(a);
        }
        void type(const std::string& password) {
            respond(korvane::SecurityManager::isEqualToPassword(request.passwordPrefKey, password)
                        ? korvane::PasswordPromptAnswer::Successed
                        : korvane::PasswordPromptAnswer::Failed);
        }
        void cancel() override { respond(korvane::PasswordPromptAnswer::Canceled); }
    };

    FakePrompts() {
        korvane::setPasswordPromptPresenter([this](const korvane::PasswordPromptRequest& request,
                                                   korvane::PasswordPromptAnswerHandler answer) {
            auto prompt = std::make_shared<Prompt>();
            prompt->request = request;
            prompt->answer = std::move(answer);
            shown.push_back(prompt);
            return prompt;
        });
    }
    ~FakePrompts() { korvane::setPasswordPromptPresenter(nullptr); }

    // The prompts still waiting for an answer.
    std::vector<std::shared_ptr<Prompt>> open() const {
        std::vector<std::shared_ptr<Prompt>> out;
        for (const auto& p : shown)
            if (p->open) out.push_back(p);
        return out;
    }
    std::vector<std::string> identifiers() const {
        std::vector<std::string> out;
        for (const auto& p : shown) out.push_back(p->request.identifier);
        return out;
    }

    std::vector<std::shared_ptr<Prompt>> shown;
};

}  // namespace kvtest
