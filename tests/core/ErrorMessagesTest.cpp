/*
 * Checks that localizedMessage picks an error's text by domain and code, and that
 * fnd::printfFormat turns platform format strings into printf ones. Known codes of the app's
 * domain and of the URL domain get fixed text with the code appended. Other errors fall back to
 * the cloud "error" entry or to the localized description.
 */
#include <gtest/gtest.h>

#include "core/ErrorMessages.h"
#include "fnd/Localization.h"

using namespace korvane;

TEST(ErrorMessages, TextByDomainAndCode) {
    struct Case { fnd::Error error; const char* text; };
    fnd::Error withDescription("SomeDomain", 7);
    withDescription.userInfo[fnd::kLocalizedDescriptionKey] = "Disk full";
    fnd::Error cloudString(CloudErrorDomain, 401, {{"error", "Token expired"}});
    fnd::Dictionary fields{{"path", "Path is invalid"}};
    // A dictionary under "error" gives the text of its field, here "Path is invalid".
    fnd::Error cloudDict(CloudErrorDomain, 400, {{"error", fields}});
    // A number under "error", like a cloud error with no userInfo at all (the 404 case), gives the
    // unknown-error text with no code appended.
    fnd::Error cloudNumber(CloudErrorDomain, 500, {{"error", 3}});
    fnd::Error urlOther(fnd::kURLErrorDomain, -1004);
    urlOther.userInfo[fnd::kLocalizedDescriptionKey] = "Could not connect to the server.";
    const Case cases[] = {
        {{KorvaneErrorDomain, 1000}, "Cannot create folder. (code:1000)"},
        {{KorvaneErrorDomain, 1001}, "Cannot rename the file/directory. (code:1001)"},
        {{KorvaneErrorDomain, 1002}, "Cannot move the file/directory. (code:1002)"},
        {{KorvaneErrorDomain, 1003},
         "Cannot move file/directory. The source or destination path is invalid. (code:1003)"},
        {{KorvaneErrorDomain, 1004}, "Cannot move file/directory to same directory. (code:1004)"},
        {{KorvaneErrorDomain, 999}, "An unknown error has occurred. (code:999)"},
        {{fnd::kURLErrorDomain, -1009}, "Unable to access internet. (-1009)"},
        {{fnd::kURLErrorDomain, -1001}, "The operation timed out. (-1001)"},
        {urlOther, "Could not connect to the server."},
        {cloudString, "Token expired"},
        {cloudDict, "Path is invalid"},
        {cloudNumber, "An unknown error has occurred."},
        {{CloudErrorDomain, 404}, "An unknown error has occurred."},
        {withDescription, "Disk full"},
        {makeRenameError("a/b"), "Cannot rename the file/directory. (code:1001)\nA name cannot contain \u201c/\u201d or \u201c:\u201d."},
        {makeRenameError("fine"), "Cannot rename the file/directory. (code:1001)"},
    };
    // Domain and code are streamed so that a failing case can be told apart from the others.
    for (const auto& c : cases) EXPECT_EQ(localizedMessage(c.error), c.text) << c.error.domain << " " << c.error.code;
}

TEST(ErrorMessages, PlatformFormatsBecomePrintfFormats) {
    // %@ becomes %s, while %d, an escaped %% and a lone trailing % pass through unchanged.
    EXPECT_EQ(fnd::printfFormat("%@ (code:%d)"), "%s (code:%d)");
    EXPECT_EQ(fnd::printfFormat("100%% of %@"), "100%% of %s");
    EXPECT_EQ(fnd::printfFormat("trailing %"), "trailing %");
}
