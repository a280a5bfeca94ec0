// The page time-out belongs to the load it was armed for: the end of a load that a new one
// replaced, or a refused navigation, never takes the new load's time-out away.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "WebViewTestSupport.h"
#include "support/HttpTestServer.h"
#include "support/ReplyGate.h"
#include "support/TestSupport.h"

using kvtest::HttpReply;
using webtest::runUntil;

namespace {

const std::string kTimedOut = "fail NSURLErrorDomain -1001";

class WebViewLoadTimeoutTest : public webtest::WebViewFixture {
protected:
    void TearDown() override {
        gate->open();
        webtest::WebViewFixture::TearDown();
    }
    void serve(const std::string& path, bool held) {
        HttpReply r;
        r.contentType = "text/html; charset=utf-8";
        r.body = "<title>" + path + "</title>";
        if (held)
            server.on(path, kvtest::ReplyGate::holding(gate, r));
        else
            server.on(path, r);
    }
    fnd::URLRequest request(const std::string& path) {
        fnd::URLRequest r(fnd::URL::parse(server.url(path)).value());
        r.setTimeoutInterval(10);
        return r;
    }
    // The test clock past the time-out: the load fails with a time-out, once.
    void expectTimeOut() {
        EXPECT_EQ(recorder.count(kTimedOut), 0) << "timed out early";
        screen->host.advance(11);
        EXPECT_TRUE(runUntil([&] { return recorder.count(kTimedOut) > 0; })) << "the load never timed out";
    }
    kvtest::HttpTestServer& server = webtest::sharedServer();
    std::shared_ptr<kvtest::ReplyGate> gate = std::make_shared<kvtest::ReplyGate>();
};

TEST_F(WebViewLoadTimeoutTest, ALoadOverAnUnansweredOneKeepsItsTimeOut) {
    serve("/first", true);
    serve("/second", true);
    web->loadRequest(request("/first"));
    ASSERT_TRUE(runUntil([&] { return gate->held() > 0; }));
    web->loadRequest(request("/second"));
    // The first load's end is reported after the second load has begun.
    ASSERT_TRUE(runUntil([&] {
        return !server.requestsFor("/second").empty() && recorder.count("fail NSURLErrorDomain -999") > 0;
    }));
    expectTimeOut();
}

TEST_F(WebViewLoadTimeoutTest, ALoadStartedWhileRefusingANavigationKeepsItsTimeOut) {
    serve("/page", false);
    serve("/held", true);
    web->loadRequest(request("/page"));
    ASSERT_TRUE(runUntil([&] { return recorder.ends() > 0; }));
    // As the Coral banner does with its links: refuse the page's navigation, load another page.
    recorder.decide = [&](const fnd::URLRequest& r, ui::WebViewNavigationType) {
        if (r.url().path() != "/elsewhere") return true;
        web->loadRequest(request("/held"));
        return false;
    };
    web->stringByEvaluatingJavaScriptFromString("location.href='/elsewhere'");
    ASSERT_TRUE(runUntil([&] { return gate->held() > 0; }));
    expectTimeOut();
}

// The same while the refused navigation's own load still had its time-out: the page's request
// redirected, and the redirect is refused for another page.
TEST_F(WebViewLoadTimeoutTest, ALoadStartedWhileRefusingARedirectKeepsItsTimeOut) {
    HttpReply hop;
    hop.status = 302;
    hop.headers = {{"Location", server.url("/elsewhere")}};
    server.on("/hop", hop);
    serve("/held", true);
    recorder.decide = [&](const fnd::URLRequest& r, ui::WebViewNavigationType) {
        if (r.url().path() != "/elsewhere") return true;
        web->loadRequest(request("/held"));
        return false;
    };
    web->loadRequest(request("/hop"));
    ASSERT_TRUE(runUntil([&] { return gate->held() > 0; }));
    expectTimeOut();
}

}  // namespace
