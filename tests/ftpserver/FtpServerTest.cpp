// The FTP server against a plain client that shows its exact replies.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>

#include "FtpListing.h"
#include "FtpTestSupport.h"
#include "fnd/Sanitizers.h"
#include "support/TestSupport.h"

using ftptest::Client;
using ftptest::randomBytes;
using ftptest::Conn;
using ftptest::ServerThread;
namespace fs = std::filesystem;

namespace {

// A library folder (the served one) beside a folder that must stay out of reach.
class FtpServerTest : public ::testing::Test {
protected:
    // Both folders sit side by side under one temporary root, and the server is started on the
    // documents folder only after the files exist. So a path that climbs out by one level reaches
    // the outside folder and its secret file, which the escape tests check stay untouched.
    void SetUp() override {
        fs::create_directories(docs());
        fs::create_directories(outside());
        kvtest::writeFile(outside() / "secret.txt", "top secret");
        kvtest::writeFile(docs() / "book.pdf", "%PDF-1.4 pretend");
        server = std::make_unique<ServerThread>(docs().string());
    }
    fs::path docs() const { return root.path() / "Documents"; }
    fs::path outside() const { return root.path() / "Outside"; }

    // Declared before server, so it is destroyed after it: members are destroyed in reverse order,
    // which stops the server before its folder is removed.
    kvtest::TempDir root;
    std::unique_ptr<ServerThread> server;
};

TEST_F(FtpServerTest, GreetsAndLogsInWithTheExactReplies) {
    // A fresh connection answers with its greeting first; greeting() reads that reply before any
    // command is sent.
    Client c(server->port());
    EXPECT_EQ(c.greeting(), "220 Korvane FTP Server ready.");
    // With no USER before it, the reply carries an empty name, hence the two blanks in "User
    // cannot".
    EXPECT_EQ(c.cmd("PASS s3cret"), "530 User  cannot log in.");  // no USER yet
    EXPECT_EQ(c.cmd("USER reader"), "331 Password required for reader");
    EXPECT_EQ(c.cmd("PASS wrong"), "530 User reader cannot log in.");
    // A failed PASS leaves the session logged out, so USER has to be sent again before the next
    // try.
    EXPECT_EQ(c.cmd("USER reader"), "331 Password required for reader");
    EXPECT_EQ(c.cmd("PASS s3cret extra"), "230 User reader logged in.");  // only word 1 counts
    EXPECT_EQ(c.cmd("PWD"), "257 \"/\" is the current directory.");
    // The QUIT reply has two lines: "221-" marks a line that continues, and "221 " ends the reply.
    // The byte and file counts are 0 because nothing was transferred.
    EXPECT_EQ(c.cmd("QUIT"), "221- Data traffic for this session was 0 bytes in 0 files\n"
                             "221 Thank you for using the FTP service on localhost.");
    // After answering QUIT the server closes the control connection itself.
    EXPECT_TRUE(c.control().closedByPeer());
    Client d(server->port());
    EXPECT_EQ(d.cmd("USER Reader"), "331 Password required for Reader");
    EXPECT_EQ(d.cmd("PASS s3cret"), "530 User Reader cannot log in.");  // names are case-sensitive
}

TEST_F(FtpServerTest, FixedRepliesAndWordsItDoesNotServe) {
    Client c(server->port());
    c.login();
    // Each command is sent on one logged-in session, in order. TYPE echoes its argument as given,
    // after two blanks. OPTS is refused by naming its first argument word. Unknown words are
    // echoed in the case the client typed, and USER or TYPE without an argument get 501.
    const std::pair<const char*, const char*> cases[] = {
        {"NOOP", "200 NOOP command successful."},
        {"SYST", "215 iOS"},
        {"TYPE I", "200 Type set to  I."},
        {"type a", "200 Type set to  a."},
        {"STAT", "211-localhost FTP server status:\n211 End of Status"},
        {"FEAT", "211-Features supported\n211 End"},
        {"OPTS UTF8 ON", "502 Unknown command 'UTF8'"},
        {"ACK", "500 'ACK': command not understood."},
        {"aCk", "500 'aCk': command not understood."},
        {"FROB x", "500 'FROB': command not understood."},
        {"MLST book.pdf", "502 'MLST': command not implemented."},
        {"MLSD", "502 'MLSD': command not implemented."},
        {"APPE x", "502 'APPE': command not implemented."},
        {"REST 100", "502 'REST': command not implemented."},
        {"USER", "501 Syntax error in parameters or arguments."},
        {"TYPE", "501 Syntax error in parameters or arguments."},
    };
    // The command line is streamed with each failure, so a failing case can be told apart from the
    // others.
    for (const auto& [line, expected] : cases) EXPECT_EQ(c.cmd(line), expected) << line;
}

TEST_F(FtpServerTest, FileAndFolderCommandsNeedALoginFirst) {
    Client c(server->port());
    // Every file, folder and data-connection command, with or without arguments, gets the same 530
    // reply before a login.
    for (const char* line : {"LIST", "NLST", "PWD", "CWD /", "CDUP", "RETR book.pdf", "STOR new.txt", "DELE book.pdf",
                             "RMD x", "MKD x", "SIZE book.pdf", "RNFR book.pdf", "RNTO x", "PASV", "EPSV",
                             "PORT 127,0,0,1,200,10", "EPRT |1|127.0.0.1|5000|"})
        EXPECT_EQ(c.cmd(line), "530 Please login with USER and PASS.") << line;
    // A USER alone does not log in. After a wrong PASS, DELE is still refused, and neither
    // book.pdf nor a folder "x" is touched.
    c.cmd("USER reader");
    EXPECT_EQ(c.cmd("PASS nope"), "530 User reader cannot log in.");
    EXPECT_EQ(c.cmd("DELE book.pdf"), "530 Please login with USER and PASS.");
    EXPECT_TRUE(fs::exists(docs() / "book.pdf"));
    EXPECT_FALSE(fs::exists(docs() / "x"));
}

TEST(FtpServerLogin, AnEmptyServerPasswordLetsNobodyIn) {
    kvtest::TempDir dir;
    // The server is given a user name and an empty password.
    ServerThread server(dir.str(), "reader", "");
    Client c(server.port());
    EXPECT_EQ(c.cmd("USER reader"), "331 Password required for reader");
    // A PASS with no argument never matches an empty server password. The LIST that follows shows
    // the session is still logged out.
    EXPECT_EQ(c.cmd("PASS"), "530 User reader cannot log in.");
    EXPECT_EQ(c.cmd("LIST"), "530 Please login with USER and PASS.");
}

TEST_F(FtpServerTest, CommandLinesAreFramedAcrossAndWithinReads) {
    Client c(server->port());
    // Split in the middle of a word and of the line end.
    c.control().sendAll("US");
    c.control().sendAll("ER reader\r");
    // Several lines arrive in one send. The last one ends in a bare LF, and each is still answered
    // in order.
    c.control().sendAll("\nPASS s3cret\r\nNOOP\r\nSYST\n");
    EXPECT_EQ(c.reply(), "331 Password required for reader");
    EXPECT_EQ(c.reply(), "230 User reader logged in.");
    EXPECT_EQ(c.reply(), "200 NOOP command successful.");
    EXPECT_EQ(c.reply(), "215 iOS");  // a bare LF ends a line too
    // A line that never ends is cut off, and the session goes on.
    c.control().sendAll(std::string(20000, 'A'));
    EXPECT_EQ(c.reply(), "500 Command line too long.");
    // The rest of the cut-off line, up to its line end, brings no reply of its own: the next reply
    // read is the NOOP's.
    c.control().sendAll("AAAA\r\nNOOP\r\n");
    EXPECT_EQ(c.reply(), "200 NOOP command successful.");
    // Every line gets an answer, also one that is not UTF-8 or has no command word; the next
    // command is answered as usual.
    const std::pair<const char*, const char*> unreadable[] = {
        {"RETR \xff\xfe", "501 'RETR': the name is not valid UTF-8."},
        {"STOR caf\xe9.cbz", "501 'STOR': the name is not valid UTF-8."},
        {"\xff\xfe", "500 Command line is not valid UTF-8."},
        {"\xffRETR x", "500 Command line is not valid UTF-8."},
        {" NOOP", "500 Syntax error, command unrecognized."},
    };
    // A NOOP follows each bad line, and its reply is checked too. This shows the session keeps
    // going and replies stay paired with their commands.
    for (const auto& [line, expected] : unreadable) {
        c.control().sendAll(std::string(line) + "\r\nNOOP\r\n");
        EXPECT_EQ(c.reply(), expected) << line;
        EXPECT_EQ(c.reply(), "200 NOOP command successful.");
    }
    // The STOR whose name was refused created no file.
    EXPECT_FALSE(fs::exists(docs() / "caf\xe9.cbz"));
}

// Comics/Old exists only for this test; book.pdf comes from SetUp.
TEST_F(FtpServerTest, DirectoryChangesStayInsideTheLibrary) {
    fs::create_directories(docs() / "Comics" / "Old");
    Client c(server->port());
    c.login();
    // The steps run in order on one session, so each depends on the folder the one before left.
    // PWD shows subfolders with a trailing slash. At the root, "CWD .." fails, while CDUP succeeds
    // and stays at "/". A path may pass through ".." as long as it stays inside the library.
    const std::pair<const char*, const char*> steps[] = {
        {"CWD Comics", "250 CWD command successful."},
        {"PWD", "257 \"/Comics/\" is the current directory."},
        {"CWD Old", "250 CWD command successful."},
        {"PWD", "257 \"/Comics/Old/\" is the current directory."},
        {"CDUP", "250 CDUP command successful."},
        {"PWD", "257 \"/Comics/\" is the current directory."},
        {"CWD /", "250 CWD command successful."},
        {"PWD", "257 \"/\" is the current directory."},
        {"CWD ..", "550 CWD failed."},
        {"CWD ../Outside", "550 CWD failed."},
        {"CWD /../Outside", "550 CWD failed."},
        {"CWD Missing", "550 CWD failed."},
        {"CWD book.pdf", "550 CWD failed."},
        {"CDUP", "250 CDUP command successful."},
        {"PWD", "257 \"/\" is the current directory."},
        {"CWD Comics/../Comics/Old", "250 CWD command successful."},
        {"CWD /Comics", "250 CWD command successful."},
        {"PWD", "257 \"/Comics/\" is the current directory."},
    };
    for (const auto& [line, expected] : steps) EXPECT_EQ(c.cmd(line), expected) << line;
}

TEST_F(FtpServerTest, EachConnectionHasItsOwnCurrentFolder) {
    // Each folder holds an f.txt with a different size (4 and 5 bytes), so a SIZE reply shows
    // which folder the session is in.
    fs::create_directories(docs() / "A");
    fs::create_directories(docs() / "B");
    kvtest::writeFile(docs() / "A" / "f.txt", "in A");
    kvtest::writeFile(docs() / "B" / "f.txt", "in B!");
    Client a(server->port()), b(server->port());
    a.login();
    b.login();
    EXPECT_EQ(a.cmd("CWD A"), "250 CWD command successful.");
    EXPECT_EQ(b.cmd("CWD B"), "250 CWD command successful.");
    EXPECT_EQ(a.cmd("SIZE f.txt"), "213 4");
    EXPECT_EQ(b.cmd("SIZE f.txt"), "213 5");
    EXPECT_EQ(a.retrieve("f.txt"), "in A");
    // The process's own working directory is not the folder a session changed to. Each session's
    // current folder is kept apart from the process's.
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_NE(fs::path(cwd), fs::canonical(docs() / "A"));
}

TEST_F(FtpServerTest, EscapesAreRefusedAndNothingOutsideIsTouched) {
    // A folder link and a file link point into the outside folder, and a third link points at a
    // name that does not exist there. Any of them would reach outside if followed.
    fs::create_directory_symlink(outside(), docs() / "linkdir");
    fs::create_symlink(outside() / "secret.txt", docs() / "linkfile");
    fs::create_symlink(outside() / "missing.txt", docs() / "dangling");
    fs::create_directories(docs() / "Sub");
    Client c(server->port());
    c.login();
    // Reads and removals that would leave the library are answered as if the name were missing.
    // Writes get 553, and MKD gets 550 with "Permission denied". A failed RNFR leaves no source,
    // so the RNTO after it fails too. A successful RNFR does not let RNTO move the file out.
    const std::pair<std::string, std::string> cases[] = {
        {"RETR ../Outside/secret.txt", "550 ../Outside/secret.txt No such file or directory."},
        {"RETR /../Outside/secret.txt", "550 /../Outside/secret.txt No such file or directory."},
        {"RETR " + (outside() / "secret.txt").string(),
         "550 " + (outside() / "secret.txt").string() + " No such file or directory."},
        {"RETR Sub/../../Outside/secret.txt", "550 Sub/../../Outside/secret.txt No such file or directory."},
        {"RETR linkfile", "550 linkfile No such file or directory."},
        {"RETR linkdir/secret.txt", "550 linkdir/secret.txt No such file or directory."},
        {"SIZE linkfile", "550 linkfile No such file or directory."},
        {"SIZE ../Outside/secret.txt", "550 ../Outside/secret.txt No such file or directory."},
        {"CWD linkdir", "550 CWD failed."},
        {"DELE ../Outside/secret.txt", "550 ../Outside/secret.txt No such file or directory."},
        {"DELE linkdir/secret.txt", "550 linkdir/secret.txt No such file or directory."},
        {"RMD ../Outside", "550 ../Outside No such file or directory."},
        {"STOR ../Outside/new.txt", "553 ../Outside/new.txt: Permission denied."},
        {"STOR linkdir/new.txt", "553 linkdir/new.txt: Permission denied."},
        {"STOR dangling", "553 dangling: Permission denied."},
        {"STOR linkfile", "553 linkfile: Permission denied."},
        {"MKD ../Outside/made", "550 ../Outside/made: Permission denied."},
        {"MKD linkdir/made", "550 linkdir/made: Permission denied."},
        {"RNFR ../Outside/secret.txt", "550 RNFR command failed."},
        {"RNTO stolen.txt", "550 RNTO command failed."},
        {"RNFR book.pdf", "350 RNFR command successful."},
        {"RNTO ../Outside/book.pdf", "550 RNTO command failed."},
        {"RNFR book.pdf", "350 RNFR command successful."},
        {"RNTO linkdir/book.pdf", "550 RNTO command failed."},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(c.cmd(line), expected) << line;

    // Listings show nothing of the outside either.
    std::string listing = c.list("linkdir");
    EXPECT_EQ(listing, "total 0\r\n");
    EXPECT_EQ(c.list("../Outside"), "total 0\r\n");

    // The secret file is unchanged, and the outside folder still holds exactly one entry, so
    // nothing was created, moved or removed there.
    EXPECT_EQ(kvtest::readFile(outside() / "secret.txt"), "top secret");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside()), fs::directory_iterator()), 1);
    // Every refused RNTO left book.pdf in place.
    EXPECT_TRUE(fs::exists(docs() / "book.pdf"));
}

// The hidden names uploads are written under until they are whole (another session's upload,
// or what a killed server left) are no client's: every command takes them for missing, and
// listings leave them out.
TEST_F(FtpServerTest, UploadTemporaryNamesAreOutOfClientsReach) {
    // As the server names them: a nameless upload's link, and the hidden file of a file system
    // without nameless files.
    const std::string linked = ".korvane-upload-0badf00d";
    const std::string hidden = "Comics/.korvane-upload-Xy12Zw";
    const std::string unused = ".korvane-upload-1234abcd";
    // The hidden name lives in a subfolder, so hiding has to hold below the root as well.
    fs::create_directories(docs() / "Comics");
    kvtest::writeFile(docs() / linked, "half a book");
    kvtest::writeFile(docs() / hidden, "half a comic");
    Client c(server->port());
    c.login();
    // The same commands run once with each name. SCOPED_TRACE labels any failure with the name in
    // use.
    for (const std::string& name : {linked, hidden}) {
        SCOPED_TRACE(name);
        const std::pair<std::string, std::string> cases[] = {
            {"RETR " + name, "550 " + name + " No such file or directory."},
            {"SIZE " + name, "550 " + name + " No such file or directory."},
            {"DELE " + name, "550 " + name + " No such file or directory."},
            {"RMD " + name, "550 " + name + " No such file or directory."},
            {"STOR " + name, "553 " + name + ": Permission denied."},
            {"RNFR " + name, "550 RNFR command failed."},
            {"RNTO stolen.cbz", "550 RNTO command failed."},
        };
        for (const auto& [line, expected] : cases) EXPECT_EQ(c.cmd(line), expected) << line;
        // A listing naming the file directly is empty, as for a missing name.
        EXPECT_EQ(c.list(name), "total 0\r\n");
    }
    // Nor may a client make one.
    const std::pair<std::string, std::string> making[] = {
        {"RNFR book.pdf", "350 RNFR command successful."},
        {"RNTO " + unused, "550 RNTO command failed."},
        {"STOR " + unused, "553 " + unused + ": Permission denied."},
        {"MKD " + unused, "550 " + unused + ": Permission denied."},
        {"MKD Comics/" + unused + "/deeper", "550 Comics/" + unused + "/deeper: Permission denied."},
    };
    // The last MKD would make the hidden name as a middle folder of a deeper path. It is refused
    // as well, and so nothing of it is created.
    for (const auto& [line, expected] : making) EXPECT_EQ(c.cmd(line), expected) << line;
    // Neither the root listing nor the subfolder's listing shows either hidden name.
    EXPECT_EQ(c.list().find("korvane-upload"), std::string::npos);
    EXPECT_EQ(c.list("Comics").find("korvane-upload"), std::string::npos);

    // Both half-written files keep their contents, and none of the names a client tried to make
    // exists afterwards.
    EXPECT_EQ(kvtest::readFile(docs() / linked), "half a book");
    EXPECT_EQ(kvtest::readFile(docs() / hidden), "half a comic");
    EXPECT_TRUE(fs::exists(docs() / "book.pdf"));
    EXPECT_FALSE(fs::exists(docs() / unused));
    EXPECT_FALSE(fs::exists(docs() / "Comics" / unused));
    EXPECT_FALSE(fs::exists(docs() / "stolen.cbz"));
}

TEST_F(FtpServerTest, EmptyNamesAndTheLibraryItselfAreNeverRemoved) {
    Client c(server->port());
    c.login();
    // A missing argument gives 501, and so does an argument that starts with "-". Each path here
    // names the library root itself ("/", ".", or "Sub/.." taken by its parts). Those are refused
    // with 550 and the command word in capitals, even when the client typed it in lower case.
    const std::pair<const char*, const char*> cases[] = {
        {"DELE", "501 Syntax error in parameters or arguments."},
        {"RMD", "501 Syntax error in parameters or arguments."},
        {"DELE -r", "501 Syntax error in parameters or arguments."},
        // The refusal names the command the client sent.
        {"RMD /", "550 RMD command unsuccessful."},
        {"rmd /", "550 RMD command unsuccessful."},
        {"RMD .", "550 RMD command unsuccessful."},
        {"RMD Sub/..", "550 RMD command unsuccessful."},
        {"DELE /", "550 DELE command unsuccessful."},
        {"DELE Sub/..", "550 DELE command unsuccessful."},
        {"RETR", "501 Syntax error in parameters or arguments."},
        {"STOR", "501 Syntax error in parameters or arguments."},
        {"MKD", "501 Syntax error in parameters or arguments."},
        {"SIZE", "501 Syntax error in parameters or arguments."},
        {"RNFR", "501 Syntax error in parameters or arguments."},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(c.cmd(line), expected) << line;
    // book.pdf, the only file in the library, is still there after every refusal.
    EXPECT_TRUE(fs::exists(docs() / "book.pdf"));
}

TEST_F(FtpServerTest, FolderAndRenameCommands) {
    Client c(server->port());
    c.login();
    // A second MKD on the same name gives a 550 that names the folder.
    EXPECT_EQ(c.cmd("MKD Comics"), "250 MKD command successful.");
    EXPECT_TRUE(fs::is_directory(docs() / "Comics"));
    EXPECT_EQ(c.cmd("MKD Comics"), "550 Error Comics exists");
    // MKD makes the missing folders in between. RMD then removes the tree with a file inside it.
    EXPECT_EQ(c.cmd("MKD deep/er/still"), "250 MKD command successful.");
    EXPECT_TRUE(fs::is_directory(docs() / "deep" / "er" / "still"));
    kvtest::writeFile(docs() / "deep" / "er" / "f.txt", "x");
    EXPECT_EQ(c.cmd("RMD deep"), "250 RMD command successful.");  // with everything below it
    EXPECT_FALSE(fs::exists(docs() / "deep"));

    // RNFR stores the source for the next RNTO. The target may be in another folder.
    EXPECT_EQ(c.cmd("RNFR book.pdf"), "350 RNFR command successful.");
    EXPECT_EQ(c.cmd("RNTO Comics/renamed.pdf"), "250 RNTO command successful.");
    EXPECT_TRUE(fs::exists(docs() / "Comics" / "renamed.pdf"));
    // After a successful rename, an RNTO without a new RNFR fails.
    EXPECT_EQ(c.cmd("RNTO again.pdf"), "550 RNTO command failed.");  // the stored source is gone
    EXPECT_EQ(c.cmd("RNFR nothing.pdf"), "550 RNFR command failed.");

    // Renaming never replaces an existing item.
    kvtest::writeFile(docs() / "a.txt", "a");
    kvtest::writeFile(docs() / "b.txt", "b");
    EXPECT_EQ(c.cmd("RNFR a.txt"), "350 RNFR command successful.");
    // The target exists, so the rename is refused, and b.txt keeps its contents.
    EXPECT_EQ(c.cmd("RNTO b.txt"), "550 RNTO command failed.");
    EXPECT_EQ(kvtest::readFile(docs() / "b.txt"), "b");

    // A second DELE of the same file gets the missing-file reply.
    EXPECT_EQ(c.cmd("DELE a.txt"), "250 DELE command successful.");
    EXPECT_EQ(c.cmd("DELE a.txt"), "550 a.txt No such file or directory.");
}

TEST_F(FtpServerTest, SizeAnswersForFilesOfAnySize) {
    // The two files differ by one byte, at 10239 and 10240 bytes. SIZE reports both exactly.
    kvtest::writeFile(docs() / "small", std::string(10239, 'x'));
    kvtest::writeFile(docs() / "large", std::string(10240, 'x'));
    {
        // Makes an empty file; the stream closes at the end of this block, before resize_file sets
        // its length.
        std::ofstream f(docs() / "huge.cbz", std::ios::binary);
    }
    fs::resize_file(docs() / "huge.cbz", 5ull << 30);  // sparse: no disk
    Client c(server->port());
    c.login();
    // The sparse file's length is 5 << 30 = 5368709120 bytes. That is more than 32 bits can hold,
    // so the reply needs a 64-bit size.
    const std::pair<const char*, const char*> cases[] = {
        {"SIZE small", "213 10239"},
        {"SIZE large", "213 10240"},
        {"SIZE huge.cbz", "213 5368709120"},
        {"SIZE none", "550 none No such file or directory."},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(c.cmd(line), expected) << line;
}

TEST_F(FtpServerTest, NameListsAreBareNamesOneALine) {
    fs::create_directories(docs() / "Comics" / "Empty");
    kvtest::writeFile(docs() / "Comics" / "a b.cbz", "1");
    kvtest::writeFile(docs() / "Comics" / ".hidden", "h");
    kvtest::writeFile(docs() / "Comics" / "c.cbr", "2");
    Client c(server->port());
    c.login();
    // Opens the passive data connection before sending NLST, reads it until the server closes it,
    // then reads the closing 226. The lambda returns the raw text.
    auto nlst = [&](const std::string& args) {
        Conn data = c.openPassive();
        EXPECT_EQ(c.cmd(args.empty() ? "NLST" : "NLST " + args), "150 Opening ASCII mode data connection for '/bin/ls'.");
        std::string text = data.recvAll();
        EXPECT_EQ(c.reply(), "226 Transfer complete.");
        return text;
    };
    // Splits the text at each CRLF. A last piece with no CRLF is kept with an "unterminated:"
    // prefix, so it can never match an expected name. The names are sorted, so the listing's order
    // doesn't matter.
    auto sortedLines = [](const std::string& text) {
        std::vector<std::string> names;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find("\r\n", pos);
            if (end == std::string::npos) {
                names.push_back("unterminated:" + text.substr(pos));
                break;
            }
            names.push_back(text.substr(pos, end - pos));
            pos = end + 2;
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    using Names = std::vector<std::string>;
    // Hidden names are left out, and folders are listed by name like files.
    EXPECT_EQ(sortedLines(nlst("")), (Names{"Comics", "book.pdf"}));
    EXPECT_EQ(sortedLines(nlst("Comics")), (Names{"Empty", "a b.cbz", "c.cbr"}));
    // The "-l" option is skipped, and the absolute path is read from the library root.
    EXPECT_EQ(sortedLines(nlst("-l /Comics")), (Names{"Empty", "a b.cbz", "c.cbr"}));
    // An empty folder, a plain file, and a path outside the library all give empty output over a
    // normal 226 transfer.
    EXPECT_EQ(nlst("Comics/Empty"), "");
    EXPECT_EQ(nlst("book.pdf"), "");
    EXPECT_EQ(nlst("../Outside"), "");
}

TEST_F(FtpServerTest, UploadDownloadAndNamesWithBlanks) {
    Client c(server->port());
    c.login();
    // 3 MiB plus 17 bytes of random data from seed 7, so the length is not a round number.
    std::string body = randomBytes(3 * 1048576 + 17, 7);
    // The name has two blanks in a row, and the server keeps them both in the stored file's name.
    c.store("two  blanks.bin", body);
    ASSERT_TRUE(fs::exists(docs() / "two  blanks.bin"));
    EXPECT_EQ(kvtest::readFile(docs() / "two  blanks.bin"), body);
    EXPECT_EQ(c.retrieve("two  blanks.bin"), body);
    // An empty upload makes a file of 0 bytes, which downloads as an empty body.
    c.store("empty.txt", "");
    EXPECT_EQ(fs::file_size(docs() / "empty.txt"), 0u);
    EXPECT_EQ(c.retrieve("empty.txt"), "");
    EXPECT_EQ(c.cmd("RETR missing"), "550 missing No such file or directory.");
    fs::create_directories(docs() / "Folder");
    // RETR of a folder and STOR over a folder are refused with different codes.
    EXPECT_EQ(c.cmd("RETR Folder"), "550 Folder: Not a plain file.");
    EXPECT_EQ(c.cmd("STOR Folder"), "553 Folder: Permission denied.");
    // The earlier transfers used up their data connections. With no new PORT or PASV, RETR gets
    // 425.
    EXPECT_EQ(c.cmd("RETR book.pdf"), "425 Use PORT or PASV first.");
}

// A name past the file systems' limit is stored shortened, as a download's is: the end of its
// stem goes and the extension stays, so the library still lists it as a book.
TEST_F(FtpServerTest, AnOverlongNameIsStoredWithItsExtension) {
    Client c(server->port());
    c.login();
    // The name grows by three bytes each pass, to 300 bytes plus ".cbz", 304 bytes in all.
    std::string wide;
    for (int i = 0; i < 100; ++i) wide += "\xE6\x97\xA5";
    c.store(wide + ".cbz", "a comic");
    // The stored name keeps the first 249 bytes, 83 whole three-byte pieces, plus ".cbz": 253
    // bytes. The cut lands between the three-byte groups, not inside one.
    EXPECT_EQ(kvtest::readFile(docs() / (wide.substr(0, 249) + ".cbz")), "a comic");
    // SIZE with the shortened name finds the stored file, so a client can reach it by that name.
    EXPECT_EQ(c.cmd("SIZE " + wide.substr(0, 249) + ".cbz"), "213 7");
}

TEST_F(FtpServerTest, ListingsInLsForm) {
    fs::create_directories(docs() / "Comics" / "One");
    kvtest::writeFile(docs() / "Comics" / "a.cbz", "1234");
    kvtest::writeFile(docs() / ".hidden", "h");
    kvtest::writeFile(docs() / "exec", "x");
    ::chmod((docs() / "exec").c_str(), 0755);
    ::chmod((docs() / "book.pdf").c_str(), 0644);
    kvtest::writeFile(docs() / "open", "x");
    ::chmod((docs() / "open").c_str(), 0777);
    Client c(server->port());
    c.login();
    std::string text = c.list();
    // The header counts the four visible entries (Comics, book.pdf, exec, open); .hidden is not
    // counted. The nine characters compared are "total 4" and its CRLF.
    ASSERT_EQ(text.compare(0, 9, "total 4\r\n"), 0) << text;
    // Each entry line has the permission text, a count, two words, the size, a month, a day, a
    // time, and the name. The name is captured as the rest of the line.
    std::regex line(R"(([d-][rwx-]{9}) +(\d+) +\S+ +\S+ +(\d+) [A-Z][a-z]{2} \d\d \d\d:\d\d (.+))");
    std::map<std::string, std::string> kinds;
    std::map<std::string, std::string> counts;
    std::istringstream in(text.substr(9));
    std::string l;
    int lines = 0;
    // getline drops only the LF. Because the regex must match and the name key must be exact,
    // entry lines end in a bare LF, not CRLF.
    while (std::getline(in, l)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << l;
        kinds[m[4]] = m[1];
        counts[m[4]] = m[2];
        ++lines;
    }
    // Exactly four entries match: the hidden file gets no line of its own.
    EXPECT_EQ(lines, 4);
    EXPECT_EQ(kinds["exec"], "-rwxr-xr-x");
    EXPECT_EQ(kinds["book.pdf"], "-rw-r--r--");
    EXPECT_EQ(kinds["open"], "-rwxrwxrwx");
    EXPECT_EQ(kinds["Comics"].substr(0, 1), "d");
    // Comics holds two entries (One and a.cbz), and the count column shows 2. A plain file shows
    // 1.
    EXPECT_EQ(counts["Comics"], "2");
    EXPECT_EQ(counts["book.pdf"], "1");
    EXPECT_EQ(kinds.count(".hidden"), 0u);

    // With the options skipped, "-la" gives the same text as a bare LIST.
    EXPECT_EQ(c.list("-la"), text);  // options are skipped
    std::string comics = c.list("-la Comics");
    EXPECT_EQ(comics.compare(0, 9, "total 2\r\n"), 0);
    // The name must be followed by the bare LF that ends an entry.
    EXPECT_NE(comics.find(" a.cbz\n"), std::string::npos);
    // Listing a plain file by name gives an empty listing.
    EXPECT_EQ(c.list("book.pdf"), "total 0\r\n");
}

TEST_F(FtpServerTest, ListingQueuedBeforeTheClientConnects) {
    Client c(server->port());
    c.login();
    // The reply carries the port as two numbers, high byte first.
    std::string r = c.cmd("PASV");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r, m, std::regex(R"(227 Entering Passive Mode \(127,0,0,1,(\d+),(\d+)\))"))) << r;
    // For example, "200,10" gives 200 * 256 + 10 = 51210.
    int port = std::stoi(m[1]) * 256 + std::stoi(m[2]);
    EXPECT_GE(port, 1024);
    // LIST is sent before the data connection exists. The 150 comes first, and the listing waits
    // for the client to connect.
    EXPECT_EQ(c.cmd("LIST"), "150 Opening ASCII mode data connection for '/bin/ls'.");
    Conn data = Conn::connectTo("127.0.0.1", static_cast<std::uint16_t>(port));
    EXPECT_NE(data.recvAll().find("book.pdf"), std::string::npos);
    EXPECT_EQ(c.reply(), "226 Transfer complete.");
}

TEST_F(FtpServerTest, PassivePortTakesOnlyTheClientsOwnAddressAndOneConnection) {
    Client c(server->port());
    c.login();
    std::string r = c.cmd("EPSV");
    std::smatch m;
    // EPSV gives only the port, between the "|||" and the closing "|".
    ASSERT_TRUE(std::regex_match(r, m, std::regex(R"(229 Entering Extended Passive Mode \(\|\|\|(\d+)\|\))"))) << r;
    auto port = static_cast<std::uint16_t>(std::stoi(m[1]));
    EXPECT_TRUE(ftptest::processListensOn(port));
    // Another host (127.0.0.2 is another address on the loopback) is turned away at once.
    Conn intruder = Conn::connectTo("127.0.0.1", port, "127.0.0.2");
    EXPECT_TRUE(intruder.closedByPeer());
    // The passive port is still open for the client's own address after the refused attempt.
    Conn data = Conn::connectTo("127.0.0.1", port);
    EXPECT_EQ(c.cmd("RETR book.pdf"), "150 Opening BINARY mode data connection for 'book.pdf'.");
    EXPECT_EQ(data.recvAll(), "%PDF-1.4 pretend");
    EXPECT_EQ(c.reply(), "226 Transfer complete.");
    // The port is closed after its one connection. Asked of this process's own sockets: a
    // connection attempt could meet another program's listener on the same port, or connect to
    // itself when the system hands it that port as its own.
    EXPECT_FALSE(ftptest::processListensOn(port));
}

TEST_F(FtpServerTest, ActiveModeGoesOnlyToTheClientItself) {
    Client c(server->port());
    c.login();
    // Refusals come in three kinds: another address, a port below 1024, and malformed arguments.
    // In "PORT ...,0,25" the port is 0 * 256 + 25 = 25. A field of 300 is not a byte. In LPRT the
    // first two numbers give the family and the address length. In "LPRT 6,16,..." that length is
    // 16, but only three numbers follow, which is a syntax error.
    const std::pair<const char*, const char*> refused[] = {
        {"PORT 10,0,0,1,200,10", "501 Data connections go only to the client's own address."},
        {"PORT 127,0,0,2,200,10", "501 Data connections go only to the client's own address."},
        {"PORT 127,0,0,1,0,25", "501 Data connections go only to ports from 1024 up."},
        {"PORT 127,0,0,1,300,1", "501 Syntax error in parameters or arguments."},
        {"PORT", "501 Syntax error in parameters or arguments."},
        {"EPRT |1|192.168.1.9|5000|", "501 Data connections go only to the client's own address."},
        {"EPRT |2|::1|5000|", "501 Data connections go only to the client's own address."},
        {"EPRT |1|127.0.0.1|x|", "501 Syntax error in parameters or arguments."},
        {"LPRT 4,4,10,0,0,1,2,19,136", "501 Data connections go only to the client's own address."},
        {"LPRT 6,16,1,2,3", "501 Syntax error in parameters or arguments."},
    };
    for (const auto& [line, expected] : refused) EXPECT_EQ(c.cmd(line), expected) << line;

    // To its own address the connection is made: a listener of the test takes it.
    for (const char* form : {"PORT", "EPRT", "LPRT"}) {
        // The address is zero-initialised, so its port is 0 and bind takes any free port.
        // getsockname then reads which port it got.
        int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::listen(lfd, 4), 0);
        socklen_t len = sizeof a;
        ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
        int p = ntohs(a.sin_port);
        std::string line, expected;
        if (std::string(form) == "PORT") {
            // PORT splits the port into two bytes, as p / 256 and p % 256. LPRT gives family 4,
            // four address bytes, then two port bytes.
            line = "PORT 127,0,0,1," + std::to_string(p / 256) + "," + std::to_string(p % 256);
            expected = "200 PORT command successful.";
        } else if (std::string(form) == "EPRT") {
            line = "EPRT |1|127.0.0.1|" + std::to_string(p) + "|";
            expected = "200 EPRT command successful.";
        } else {
            line = "LPRT 4,4,127,0,0,1,2," + std::to_string(p / 256) + "," + std::to_string(p % 256);
            expected = "200 LPRT command successful.";
        }
        EXPECT_EQ(c.cmd(line), expected);
        // The server connects to the test's listener when it accepts the command. The listener is
        // closed once that one connection is taken.
        Conn data(::accept(lfd, nullptr, nullptr));
        ::close(lfd);
        // Each form is followed by a full download on the connection it set up.
        EXPECT_EQ(c.cmd("RETR book.pdf"), "150 Opening BINARY mode data connection for 'book.pdf'.");
        EXPECT_EQ(data.recvAll(), "%PDF-1.4 pretend");
        EXPECT_EQ(c.reply(), "226 Transfer complete.");
    }
}

TEST_F(FtpServerTest, ADownloadCutShortIsReportedAsFailed) {
    // Bigger than every socket buffer on the way, so the server is still writing when the
    // client goes.
    {
        // 64 blocks of 1 MiB, 64 MiB in all.
        std::ofstream f(docs() / "big.bin", std::ios::binary);
        std::string block(1 << 20, 'z');
        for (int i = 0; i < 64; ++i) f << block;
    }
    Client c(server->port());
    c.login();
    Conn data = c.openPassive();
    EXPECT_EQ(c.cmd("RETR big.bin"), "150 Opening BINARY mode data connection for 'big.bin'.");
    char buf[1000];
    // At least one byte arrives before the reset, so the transfer has begun.
    ASSERT_GT(::recv(data.fd(), buf, sizeof buf, 0), 0);
    // With linger on and a timeout of 0, close() sends a reset instead of a normal close.
    linger hard{1, 0};  // reset, not a polite close
    ::setsockopt(data.fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    data.close();
    // The cut transfer gets 426, and the session then answers commands as usual.
    EXPECT_EQ(c.reply(), "426 Connection closed; transfer aborted.");
    EXPECT_EQ(c.cmd("NOOP"), "200 NOOP command successful.");
}

TEST_F(FtpServerTest, AnUploadCutShortIsReportedAsFailed) {
    Client c(server->port());
    c.login();
    Conn data = c.openPassive();
    EXPECT_EQ(c.cmd("STOR part.bin"), "150 Opening BINARY mode data connection for 'part.bin'.");
    // 100000 bytes are sent, then the connection is reset rather than closed, so the server never
    // sees a normal end of upload.
    data.sendAll(std::string(100000, 'p'));
    linger hard{1, 0};
    ::setsockopt(data.fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    data.close();
    std::string r = c.reply();
    // A reset that arrives after all the bytes were read is still an abort, never a success.
    EXPECT_EQ(r, "426 Connection closed; transfer aborted.");
}

TEST_F(FtpServerTest, LargeTransfersStreamWithoutGrowingMemory) {
    // Reads the VmHWM line, the process's peak resident memory in kB, from /proc/self/status. The
    // server runs in this process, so its memory is counted too. The lambda returns 0 if the line
    // is missing.
    auto peakKb = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
        return 0L;
    };
    // A 256 MB file that costs no disk: sparse.
    const std::uint64_t size = 256ull << 20;
    {
        std::ofstream f(docs() / "huge.bin", std::ios::binary);
    }
    // The file is made empty and then resized, so it takes its length without writing any data.
    fs::resize_file(docs() / "huge.bin", size);
    long before = peakKb();
    Client c(server->port());
    c.login();
    Conn data = c.openPassive();
    EXPECT_EQ(c.cmd("RETR huge.bin"), "150 Opening BINARY mode data connection for 'huge.bin'.");
    std::uint64_t received = 0;
    std::vector<char> buf(1 << 20);
    for (;;) {
        // Reads 1 MiB at a time until the server closes the connection (0). An error (-1) fails
        // the test.
        ssize_t n = ::recv(data.fd(), buf.data(), buf.size(), 0);
        ASSERT_GE(n, 0);
        if (n == 0) break;
        received += static_cast<std::uint64_t>(n);
    }
    EXPECT_EQ(received, size);
    EXPECT_EQ(c.reply(), "226 Transfer complete.");
#if KV_ASAN
    // The address sanitizer keeps freed blocks in a quarantine of 256 MB, which the peak counts.
    (void)before;
#else
    // The peak may grow by less than 64 MiB while 256 MiB passes through, so the file was never
    // held in memory whole.
    EXPECT_LT(peakKb() - before, 64 * 1024) << "the download was held in memory";
#endif
}

// A hundred client machines (loopback addresses of their own) at once.
TEST_F(FtpServerTest, AHundredClientsAtOnce) {
    constexpr int kClients = 100;
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so the results need no lock.
    std::vector<std::string> failures(kClients);
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&, i] {
            try {
                // Each client connects from its own loopback source address, ending in i + 1.
                Client c(server->port(), "127.0.0.1", "127.0.1." + std::to_string(i + 1));
                c.login();
                // Each body has its own length and seed, so clients can't swap contents unseen.
                // Client 99 sends 200000 + 99 * 997 = 298703 bytes.
                std::string body = randomBytes(200000 + static_cast<size_t>(i) * 997, static_cast<unsigned>(i));
                std::string name = "client" + std::to_string(i) + ".bin";
                c.store(name, body);
                if (c.retrieve(name) != body) failures[i] = "bytes differ";
                c.cmd("QUIT");
            } catch (const std::exception& e) {
                failures[i] = e.what();
            }
        });
    }
    // All threads are joined before any result is checked.
    for (auto& t : threads) t.join();
    for (int i = 0; i < kClients; ++i) EXPECT_EQ(failures[i], "") << "client " << i;
    // Each stored file has its own client's length, so no upload overwrote or cut another.
    for (int i = 0; i < kClients; ++i)
        EXPECT_EQ(fs::file_size(docs() / ("client" + std::to_string(i) + ".bin")), 200000u + static_cast<unsigned>(i) * 997);
}

TEST_F(FtpServerTest, ConnectionsLeaveTheServerWhenClientsGo) {
    {
        Client a(server->port());
        a.login();
        Client b(server->port());
        b.login();
        // b is left with an upload in progress: some bytes were sent and the data connection was
        // never closed normally.
        Conn data = b.openPassive();
        EXPECT_EQ(b.cmd("STOR gone.bin"), "150 Opening BINARY mode data connection for 'gone.bin'.");
        data.sendAll("partial");
        // Both vanish without QUIT.
    }
    // A new session is served while the old ones wind down, and they do leave.
    Client c(server->port());
    c.login();
    c.cmd("QUIT");
    // Polls until the server counts no connections or the timeout runs out. The final check
    // reports which one happened.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(ftptest::kTimeoutSeconds);
    while (server->connectionCount() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_EQ(server->connectionCount(), 0u);
}

TEST(FtpListingTest, PermissionTextAndCounts) {
    // 0xa5 gives its 8 bits, most significant first. 0755 gives a 16-character bit string.
    EXPECT_EQ(korvane::byte2String(0xa5), "10100101");
    EXPECT_EQ(korvane::int2BinString(0755), "0000000111101101");
    const std::pair<int, const char*> perms[] = {
        {0755, "rwxr-xr-x"}, {0644, "rw-r--r--"}, {0777, "rwxrwxrwx"}, {04711, "rwx--x--x"}, {0, "---------"}};
    // The first 7 characters are dropped, leaving the last 9 bits. For 0755 that is "111101101",
    // read as rwxr-xr-x. In 04711 the extra bit lies in the dropped part, so only rwx--x--x is
    // shown.
    for (const auto& [mode, text] : perms) EXPECT_EQ(korvane::bin2perms(korvane::int2BinString(mode).substr(7)), text);
    kvtest::TempDir dir;
    kvtest::writeFile(dir / "a", "");
    kvtest::writeFile(dir / ".b", "");
    // This count includes the hidden file, and a plain file counts as 0 entries.
    EXPECT_EQ(korvane::filesinDirectory(dir.str()), 2);
    EXPECT_EQ(korvane::filesinDirectory((dir / "a").string()), 0);
    // A missing path and a folder holding only hidden files both list as "total 0" and a CRLF.
    EXPECT_EQ(korvane::createList((dir / "none").string()), "total 0\r\n");
    kvtest::TempDir onlyHidden;
    kvtest::writeFile(onlyHidden / ".x", "");
    EXPECT_EQ(korvane::createList(onlyHidden.str()), "total 0\r\n");
    // A path counts as inside when it equals the root or continues it after a separator. "/ab"
    // only shares the root's letters, and "/" lies above it.
    EXPECT_TRUE(korvane::isPathInside("/a/b", "/a"));
    EXPECT_TRUE(korvane::isPathInside("/a", "/a"));
    EXPECT_FALSE(korvane::isPathInside("/ab", "/a"));
    EXPECT_FALSE(korvane::isPathInside("/", "/a"));
}

}  // namespace
