// Real FTP clients (curl, lftp, Python's ftplib) against the server on the loopback.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>

#include "FtpTestSupport.h"
#include "support/TestSupport.h"

using ftptest::ServerThread;
namespace fs = std::filesystem;

namespace {

class FtpRealClientTest : public ::testing::Test {
protected:
    // Documents is the folder the server serves. Outside is its sibling, holding a file that no
    // path through the server may reach.
    void SetUp() override {
        fs::create_directories(docs());
        fs::create_directories(root.path() / "Outside");
        kvtest::writeFile(root.path() / "Outside" / "secret.txt", "top secret");
        std::mt19937 gen(42);
        // 5 MiB plus 123 bytes from a fixed seed: several buffers' worth, with an uneven tail.
        body.resize(5 * 1048576 + 123);
        for (auto& c : body) c = static_cast<char>(gen() & 0xff);
        kvtest::writeFile(root.path() / "upload.bin", body);
        server = std::make_unique<ServerThread>(docs().string());
        url = "ftp://127.0.0.1:" + std::to_string(server->port()) + "/";
    }
    fs::path docs() const { return root.path() / "Documents"; }
    int curl(const std::string& args, std::string* out = nullptr) {
        // -sS hides progress but keeps errors. The timeout stops a stuck transfer from hanging the
        // test. stderr is merged into `out`.
        return kvtest::runCommand("curl -sS --max-time 60 --user reader:s3cret " + args + " 2>&1", out);
    }

    kvtest::TempDir root;
    std::string body;
    std::unique_ptr<ServerThread> server;
    std::string url;
};

TEST_F(FtpRealClientTest, CurlPassive) {
    std::string out;
    const std::string up = (root.path() / "upload.bin").string();
    const std::string down = (root.path() / "download.bin").string();
    // %20 in the URL becomes a space in the stored name. --ftp-create-dirs makes the missing Books
    // folder.
    ASSERT_EQ(curl("-T '" + up + "' '" + url + "Books/new%20book.bin' --ftp-create-dirs", &out), 0) << out;
    EXPECT_EQ(kvtest::readFile(docs() / "Books" / "new book.bin"), body);
    ASSERT_EQ(curl("-o '" + down + "' '" + url + "Books/new%20book.bin'", &out), 0) << out;
    EXPECT_EQ(kvtest::readFile(down), body);
    ASSERT_EQ(curl("'" + url + "Books/'", &out), 0) << out;
    EXPECT_NE(out.find(" new book.bin"), std::string::npos) << out;
    // Each -Q sends a raw command before the transfer, in order: make Shelf, then rename the book
    // into it.
    ASSERT_EQ(curl("'" + url + "' -Q 'MKD Shelf' -Q 'RNFR Books/new book.bin' -Q 'RNTO Shelf/moved.bin'", &out), 0)
        << out;
    EXPECT_TRUE(fs::exists(docs() / "Shelf" / "moved.bin"));
    ASSERT_EQ(curl("'" + url + "' -Q 'DELE Shelf/moved.bin' -Q 'RMD Shelf'", &out), 0) << out;
    EXPECT_FALSE(fs::exists(docs() / "Shelf"));
    // Escapes fail for curl too.
    EXPECT_NE(curl("-o '" + down + "2' '" + url + "..%2FOutside%2Fsecret.txt'", &out), 0);
    // curl may leave a file even when it fails, so the check is on its contents.
    EXPECT_FALSE(fs::exists(down + "2") && kvtest::readFile(down + "2") == "top secret");
    EXPECT_NE(curl("'" + url + "' --user reader:wrong", &out), 0);
}

// curl asks SIZE before every download and lists names with NLST.
TEST_F(FtpRealClientTest, CurlDownloadsATwentyMegabyteBookAndListsNames) {
    // 20 MiB, a multiple of 4, so every 4-byte copy below stays inside the string.
    std::string book(20u << 20, '\0');
    std::mt19937 gen(20);
    for (size_t i = 0; i < book.size(); i += 4) {
        std::uint32_t v = gen();
        std::memcpy(&book[i], &v, 4);
    }
    fs::create_directories(docs() / "Comics");
    kvtest::writeFile(docs() / "Comics" / "big book.cbz", book);
    kvtest::writeFile(docs() / "Comics" / "small.cbr", "tiny");
    const std::string down = (root.path() / "big.cbz").string();
    std::string out;
    // With -o the body goes to the file, so `out` holds only the byte count that -w prints.
    ASSERT_EQ(curl("-w '%{size_download}' -o '" + down + "' '" + url + "Comics/big%20book.cbz'", &out), 0) << out;
    EXPECT_EQ(out, std::to_string(book.size()));
    EXPECT_TRUE(kvtest::readFile(down) == book);
    ASSERT_EQ(curl("-l '" + url + "Comics/'", &out), 0) << out;
    std::vector<std::string> names;
    std::istringstream lines(out);
    // Listing lines may end in CR LF, and the CR is cut off. The names are then sorted, since the
    // server's order is not checked.
    for (std::string l; std::getline(lines, l);) names.push_back(l.substr(0, l.find('\r')));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"big book.cbz", "small.cbr"})) << out;
}

TEST_F(FtpRealClientTest, CurlActive) {
    std::string out;
    const std::string up = (root.path() / "upload.bin").string();
    const std::string down = (root.path() / "download.bin").string();
    // --ftp-port puts curl in active mode: the server opens the data connection back to 127.0.0.1.
    ASSERT_EQ(curl("--ftp-port 127.0.0.1 -T '" + up + "' '" + url + "active.bin'", &out), 0) << out;
    EXPECT_EQ(kvtest::readFile(docs() / "active.bin"), body);
    ASSERT_EQ(curl("--ftp-port 127.0.0.1 -o '" + down + "' '" + url + "active.bin'", &out), 0) << out;
    EXPECT_EQ(kvtest::readFile(down), body);
    ASSERT_EQ(curl("--ftp-port 127.0.0.1 '" + url + "'", &out), 0) << out;
    EXPECT_NE(out.find(" active.bin"), std::string::npos) << out;
}

// lftp sends its commands without waiting for each reply (sync mode off): every reply must come
// in the order of the commands.
TEST_F(FtpRealClientTest, LftpPipelined) {
    const std::string up = (root.path() / "upload.bin").string();
    const std::string down = (root.path() / "lftp.bin").string();
    // With cmd:fail-exit, any failed command makes lftp exit nonzero. The debug log is kept to
    // print when that happens.
    const std::string commands = "set net:max-retries 1; set net:timeout 30; set ftp:sync-mode off; "
                                 "set cmd:fail-exit yes; debug -o '" + (root.path() / "lftp.log").string() + "' 9; "
                                 "mkdir Books; put '" + up + "' -o 'Books/new book.bin'; "
                                 "put '" + up + "' -o 'Books/second.bin'; cls -1 Books/; "
                                 "get 'Books/new book.bin' -o '" + down + "'; "
                                 "mv Books/second.bin Books/third.bin; rm 'Books/new book.bin'; quit";
    std::string out;
    // Its settings and history stay in the test's folder.
    int rc = kvtest::runCommand("HOME='" + root.str() + "' lftp -u reader,s3cret -p " + std::to_string(server->port()) +
                                    " -e \"" + commands + "\" 127.0.0.1 2>&1",
                                &out);
    // Read before the assertion, so a failure can print the log.
    std::string log = fs::exists(root.path() / "lftp.log") ? kvtest::readFile(root.path() / "lftp.log") : "";
    ASSERT_EQ(rc, 0) << out << log;
    std::vector<std::string> listed;
    std::istringstream lines(out);
    for (std::string l; std::getline(lines, l);) listed.push_back(l);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"Books/new book.bin", "Books/second.bin"})) << out << log;
    EXPECT_EQ(kvtest::readFile(down), body);
    EXPECT_EQ(kvtest::readFile(docs() / "Books" / "third.bin"), body);
    EXPECT_FALSE(fs::exists(docs() / "Books" / "new book.bin"));
    EXPECT_FALSE(fs::exists(docs() / "Books" / "second.bin"));
}

TEST_F(FtpRealClientTest, PythonFtplib) {
    // The script checks the exact reply texts, passive and active transfers, and refused escapes.
    // It prints "ok" only if every step passed.
    const std::string script = R"PY(
import ftplib, io, sys
port, up, down = int(sys.argv[1]), sys.argv[2], sys.argv[3]
f = ftplib.FTP()
f.connect('127.0.0.1', port, timeout=60)
assert f.getwelcome() == '220 Korvane FTP Server ready.', f.getwelcome()
try:
    f.login('reader', 'bad')
    raise SystemExit('bad password accepted')
except ftplib.error_perm as e:
    assert str(e) == '530 User reader cannot log in.', e
f.login('reader', 's3cret')
assert f.pwd() == '/'
f.mkd('Comics')
f.cwd('Comics')
assert f.pwd() == '/Comics/', f.pwd()
with open(up, 'rb') as src:
    assert f.storbinary('STOR issue 1.cbz', src) == '226 Transfer complete.'
lines = []
f.dir(lines.append)
assert any(l.endswith(' issue 1.cbz') and l.startswith('-rw') for l in lines), lines
assert f.nlst() == ['issue 1.cbz'], f.nlst()
with open(down, 'wb') as dst:
    f.retrbinary('RETR issue 1.cbz', dst.write)
f.rename('issue 1.cbz', 'issue 2.cbz')
f.cwd('..')
assert f.pwd() == '/'
try:
    f.sendcmd('CWD ..')
    raise SystemExit('left the library')
except ftplib.error_perm as e:
    assert str(e) == '550 CWD failed.', e
try:
    f.retrbinary('RETR ../Outside/secret.txt', lambda b: None)
    raise SystemExit('read outside')
except ftplib.error_perm:
    pass
f.sendcmd('CDUP')
f.delete('Comics/issue 2.cbz')
f.rmd('Comics')
try:
    f.rmd('/')
    raise SystemExit('removed the library')
except ftplib.error_perm as e:
    assert str(e) == '550 RMD command unsuccessful.', e
f.set_pasv(False)
with open(up, 'rb') as src:
    f.storbinary('STOR active.bin', src)
f.quit()
print('ok')
)PY";
    kvtest::writeFile(root.path() / "client.py", script);
    std::string out;
    // Arguments are the port, the file to upload and where to save the download.
    int rc = kvtest::runCommand("/usr/bin/python3 '" + (root.path() / "client.py").string() + "' " +
                                    std::to_string(server->port()) + " '" + (root.path() / "upload.bin").string() +
                                    "' '" + (root.path() / "py.bin").string() + "' 2>&1",
                                &out);
    ASSERT_EQ(rc, 0) << out;
    EXPECT_EQ(out, "ok\n");
    EXPECT_EQ(kvtest::readFile(root.path() / "py.bin"), body);
    EXPECT_EQ(kvtest::readFile(docs() / "active.bin"), body);
    // The script deleted the folder's file and then the folder itself.
    EXPECT_FALSE(fs::exists(docs() / "Comics"));
}

}  // namespace
