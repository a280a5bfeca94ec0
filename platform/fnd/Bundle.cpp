/*
 * Locates resource files in a bundle folder and its per-language subfolders, reads its property
 * list, and looks up localized strings in strings tables. Table files are decoded to UTF-8 and
 * parsed by a small recursive scanner that skips malformed entries and counts them. Results are
 * cached per bundle under a mutex: the info dictionary once, and each language and table pair
 * once. Missing or unreadable files are cached as empty. Resetting the path drops the caches but
 * keeps old info dictionaries alive.
 */
#include "fnd/Bundle.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "fnd/Locale.h"
#include "fnd/Log.h"
#include "fnd/PropertyList.h"
#include "fnd/Strings.h"

namespace fnd {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// .strings parsing

namespace {

// Table files above 16 MiB are not read at all.
constexpr size_t kMaxStringsFileBytes = 16u << 20;

// The file's text as UTF-8; a bad byte sequence becomes U+FFFD and is reported.
std::string stringsText(std::string_view bytes, bool* damaged) {
    *damaged = false;
    auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // A UTF-16 byte-order mark in either byte order selects two-byte decoding; everything else is
    // treated as UTF-8.
    if (bytes.size() >= 2 && ((b(0) == 0xFF && b(1) == 0xFE) || (b(0) == 0xFE && b(1) == 0xFF))) {
        bool little = b(0) == 0xFF;
        std::u16string units;
        size_t i = 2;
        for (; i + 1 < bytes.size(); i += 2) {
            units += static_cast<char16_t>(little ? (b(i) | (b(i + 1) << 8)) : ((b(i) << 8) | b(i + 1)));
        }
        if (i < bytes.size()) *damaged = true;  // odd trailing byte
        std::string text = utf16ToUtf8(units);
        // The pairwise conversion is checked against decodeString in the Unicode encoding. Any
        // difference in the result counts as damage, while the pairwise text is still used.
        if (!*damaged && decodeString(bytes.data(), bytes.size(), StringEncoding::Unicode) != text) *damaged = true;
        return text;
    }
    // A UTF-8 byte-order mark is dropped before validation so it never reaches the parser.
    if (bytes.size() >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) bytes.remove_prefix(3);
    if (isValidUTF8(bytes)) return std::string(bytes);
    *damaged = true;
    return utf16ToUtf8(utf8ToUtf16(bytes));
}

class StringsParser {
public:
    explicit StringsParser(std::string_view text) : s_(text) {}

    // Alternates between skipping blanks and reading one entry until the input ends. For a
    // duplicate key the later entry wins. A failed entry is counted and scanning resumes on the
    // next line.
    StringsTableParse run() {
        StringsTableParse result;
        while (true) {
            std::string err;
            if (!skipBlanks(err)) {
                fail(result, err);
                // No resync is possible, because skipBlanks reports the comment's opening line and
                // cannot place the read position past it.
                break;  // an unterminated comment swallows the rest
            }
            if (i_ >= s_.size()) break;
            size_t entryStart = i_;
            size_t entryLine = line_;
            std::string key, value;
            if (parseEntry(key, value, err)) {
                result.entries[std::move(key)] = std::move(value);
                continue;
            }
            fail(result, err);
            // Start again on the line after the one where the broken entry began.
            size_t nl = s_.find('\n', entryStart);
            if (nl == std::string_view::npos) break;
            i_ = nl + 1;
            line_ = entryLine + 1;
        }
        return result;
    }

private:
    void fail(StringsTableParse& result, const std::string& err) {
        // Every failure is counted, but only the first one's line and message are kept for the
        // log.
        if (result.errorCount++ == 0) {
            result.firstErrorLine = errLine_;
            result.firstError = err;
        }
    }

    bool error(std::string& err, std::string message) {
        // Records the line current at the failure. The caller's fail later reads errLine_, since
        // err carries only the message.
        errLine_ = line_;
        err = std::move(message);
        return false;
    }

    // White space and comments; false for an unterminated block comment.
    bool skipBlanks(std::string& err) {
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c == '\n') {
                ++line_;
                ++i_;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++i_;
            } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '*') {
                // An unterminated comment is reported at the line where it opened. A closed one
                // adds every newline inside it to line_.
                size_t startLine = line_;
                size_t end = s_.find("*/", i_ + 2);
                if (end == std::string_view::npos) {
                    line_ = startLine;
                    return error(err, "unterminated comment");
                }
                line_ += static_cast<size_t>(std::count(s_.begin() + static_cast<std::ptrdiff_t>(i_),
                                                        s_.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
                i_ = end + 2;
            } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
                size_t nl = s_.find('\n', i_);
                // The position stops on the newline itself, so the next pass counts that line.
                i_ = nl == std::string_view::npos ? s_.size() : nl;
            } else if (static_cast<unsigned char>(c) == 0xEF && s_.substr(i_, 3) == "\xEF\xBB\xBF") {
                i_ += 3;  // a stray byte-order mark
            } else {
                break;
            }
        }
        return true;
    }

    // The characters allowed in an unquoted key or value, which ends at the first other character.
    static bool isWordChar(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '$' || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
    }

    static int hexValue(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    bool parseString(std::string& out, std::string& err) {
        if (i_ >= s_.size()) return error(err, "unexpected end of file");
        if (s_[i_] != '"') {
            size_t start = i_;
            while (i_ < s_.size() && isWordChar(s_[i_]) && !(s_[i_] == '/' && i_ + 1 < s_.size() &&
                                                             (s_[i_ + 1] == '/' || s_[i_ + 1] == '*'))) {
                ++i_;
            }
            if (i_ == start) return error(err, "expected a string");
            out.assign(s_.substr(start, i_ - start));
            return true;
        }
        ++i_;
        // A high surrogate is held until the next character. A matching low surrogate combines
        // with it. Anything else, or the closing quote, turns it into U+FFFD.
        std::u16string pendingHigh;  // a high surrogate waiting for its partner
        auto flushHigh = [&] {
            if (!pendingHigh.empty()) {
                out += "\xEF\xBF\xBD";
                pendingHigh.clear();
            }
        };
        while (true) {
            if (i_ >= s_.size()) return error(err, "unterminated string");
            char c = s_[i_++];
            if (c == '"') break;
            if (c != '\\') {
                flushHigh();
                if (c == '\n') ++line_;
                out += c;
                continue;
            }
            if (i_ >= s_.size()) return error(err, "unterminated string");
            char e = s_[i_++];
            if (e == 'U' || e == 'u') {
                uint32_t v = 0;
                int digits = 0;
                // At most four hex digits are read, so \U1F600 reads 1F60 and leaves the 0 as
                // text.
                while (digits < 4 && i_ < s_.size() && hexValue(s_[i_]) >= 0) {
                    v = v * 16 + static_cast<uint32_t>(hexValue(s_[i_++]));
                    ++digits;
                }
                if (digits == 0) return error(err, "\\U without hex digits");
                if (v >= 0xD800 && v <= 0xDBFF) {
                    flushHigh();
                    pendingHigh = static_cast<char16_t>(v);
                    continue;
                }
                // For example, \UD83D\UDE00 combines into one four-byte UTF-8 character.
                if (v >= 0xDC00 && v <= 0xDFFF && !pendingHigh.empty()) {
                    out += utf16ToUtf8(pendingHigh + static_cast<char16_t>(v));
                    pendingHigh.clear();
                    continue;
                }
                flushHigh();
                out += utf16ToUtf8(std::u16string(1, static_cast<char16_t>(v)));  // lone low surrogate -> U+FFFD
                continue;
            }
            flushHigh();
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'a': out += '\a'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'v': out += '\v'; break;
                case '\n': ++line_; out += '\n'; break;
                default:
                    // Up to three octal digits form one code unit, so \101 gives 65, the letter A.
                    // The largest, \777, gives 511.
                    if (e >= '0' && e <= '7') {
                        uint32_t v = static_cast<uint32_t>(e - '0');
                        for (int k = 0; k < 2 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7'; ++k) {
                            v = v * 8 + static_cast<uint32_t>(s_[i_++] - '0');
                        }
                        out += utf16ToUtf8(std::u16string(1, static_cast<char16_t>(v)));
                    } else {
                        out += e;  // \" \\ \' and anything else stand for themselves
                    }
            }
        }
        flushHigh();
        return true;
    }

    bool parseEntry(std::string& key, std::string& value, std::string& err) {
        if (!parseString(key, err)) return false;
        if (!skipBlanks(err)) return false;
        // The shorthand copies the key as the value.
        if (i_ < s_.size() && s_[i_] == ';') {  // "key"; stands for "key" = "key";
            ++i_;
            value = key;
            return true;
        }
        if (i_ >= s_.size() || s_[i_] != '=') return error(err, "expected '='");
        ++i_;
        if (!skipBlanks(err)) return false;
        if (!parseString(value, err)) return false;
        if (!skipBlanks(err)) return false;
        // Every full entry must end in a semicolon; a missing one fails the entry, not the file.
        if (i_ >= s_.size() || s_[i_] != ';') return error(err, "expected ';'");
        ++i_;
        return true;
    }

    std::string_view s_;
    size_t i_ = 0;
    size_t line_ = 1;
    size_t errLine_ = 0;
};

}  // namespace

StringsTableParse parseStringsTable(std::string_view bytes) {
    bool damaged = false;
    std::string text = stringsText(bytes, &damaged);
    StringsTableParse result = StringsParser(text).run();
    if (damaged) {
        if (result.errorCount == 0) {
            result.firstErrorLine = 1;
            result.firstError = "invalid text encoding";
        }
        ++result.errorCount;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Bundle

namespace {

std::string defaultMainBundlePath() {
    std::error_code ec;
    // The bundle sits in "resources" beside the running executable. If the link cannot be read, it
    // falls back to "resources" relative to the working directory.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return "resources";
    return (exe.parent_path() / "resources").string();
}

// True when a name taken from a caller could leave the bundle folder.
bool climbsOut(std::string_view s) {
    // Only a whole ".." segment counts: "a/../b" climbs out, "..a" does not.
    for (const std::string& part : split(s, "/")) {
        if (part == "..") return true;
    }
    return false;
}

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

std::optional<std::string> readSmallFile(const std::string& path) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (ec || size > kMaxStringsFileBytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(static_cast<size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    // Trimmed to what was actually read, in case the file shrank between the size query and the
    // read.
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

}  // namespace

Bundle::Bundle(std::string path) : path_(std::move(path)) {}

Bundle& Bundle::main() {
    // The bundle is never deleted, so the returned reference stays valid during exit.
    static Bundle* bundle = new Bundle(defaultMainBundlePath());  // alive until exit
    return *bundle;
}

void Bundle::setMainBundlePath(std::string path) { main().reset(std::move(path)); }

void Bundle::reset(std::string path) {
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = std::move(path);
    // infoDictionary hands out references into info_, so the old dictionary is kept in retired_
    // rather than freed. Cached tables are shared pointers that callers already holding one keep
    // alive.
    if (info_) retired_.push_back(std::move(info_));
    info_.reset();
    tables_.clear();
}

std::string Bundle::bundlePath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return path_;
}

std::vector<std::string> Bundle::lookupLanguages() const {
    std::vector<std::string> langs = preferredLanguages();
    // English is always tried last unless it is already among the preferred languages.
    if (std::find(langs.begin(), langs.end(), "en") == langs.end()) langs.push_back("en");
    return langs;
}

// For root R, subdirectory S and languages fr then en, the order is R/fr.lproj/S, R/S/fr.lproj,
// R/en.lproj/S, R/S/en.lproj, and finally R/S.
std::vector<std::string> Bundle::candidateFolders(const std::string& root, std::string_view subdirectory) const {
    std::vector<std::string> out;
    std::string sub = appendingPathComponent(root, subdirectory);
    for (const std::string& lang : lookupLanguages()) {
        std::string lproj = lang + ".lproj";
        out.push_back(appendingPathComponent(appendingPathComponent(root, lproj), subdirectory));
        if (!subdirectory.empty()) out.push_back(appendingPathComponent(sub, lproj));
    }
    out.push_back(sub);
    return out;
}

std::optional<std::string> Bundle::pathForResource(std::string_view name, std::string_view ext,
                                                   std::string_view subdirectory) const {
    std::string file(name);
    if (!ext.empty()) {
        if (ext.find('/') != std::string_view::npos) return std::nullopt;
        file = appendingPathExtension(file, ext);
    }
    // An empty name, or any path part with "..", finds nothing. Checking the joined name also
    // catches a ".." segment carried by the name.
    if (name.empty() || climbsOut(file) || climbsOut(subdirectory)) return std::nullopt;
    for (const std::string& folder : candidateFolders(bundlePath(), subdirectory)) {
        std::string candidate = appendingPathComponent(folder, file);
        // The first existing candidate in folder order wins, so a localized copy hides the shared
        // one.
        if (exists(candidate)) return candidate;
    }
    return std::nullopt;
}

std::vector<std::string> Bundle::pathsForResources(std::string_view ext, std::string_view subdirectory) const {
    std::vector<std::string> out;
    if (climbsOut(subdirectory) || ext.find('/') != std::string_view::npos) return out;
    std::string suffix = ext.empty() ? std::string() : "." + std::string(ext);
    std::vector<std::string> folders = candidateFolders(bundlePath(), subdirectory);
    std::set<std::string> names;
    for (const std::string& folder : folders) {
        std::error_code ec;
        // A folder that is missing or fails while listing is skipped from that point on.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::string n = it->path().filename().string();
            // Entries named *.lproj are skipped.
            if (hasSuffix(n, ".lproj")) continue;
            // A name must be longer than the suffix, so a file named just ".png" is not matched
            // for "png".
            if (suffix.empty() || (n.size() > suffix.size() && hasSuffix(n, suffix))) names.insert(n);
        }
    }
    // Results come in sorted name order from the set. Each name resolves to the first folder in
    // candidate order that holds it, once.
    for (const std::string& n : names) {
        for (const std::string& folder : folders) {
            std::string candidate = appendingPathComponent(folder, n);
            if (exists(candidate)) {
                out.push_back(candidate);
                break;
            }
        }
    }
    return out;
}

const Dictionary& Bundle::infoDictionary() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Built once per path. A missing or unreadable Info.plist is cached as an empty dictionary, so
    // later calls do not retry.
    if (!info_) {
        std::string path = appendingPathComponent(path_, "Info.plist");
        Dictionary dict;
        if (exists(path)) {
            Error error;
            auto value = readPropertyListFile(path, nullptr, &error);
            if (value && value->dictionary()) {
                dict = *value->dictionary();
            } else {
                logf("Bundle: cannot read %s: %s", path.c_str(),
                     value ? "the root is not a dictionary" : error.localizedDescription().c_str());
            }
        }
        info_ = std::make_shared<const Dictionary>(std::move(dict));
    }
    return *info_;
}

std::optional<Value> Bundle::objectForInfoDictionaryKey(std::string_view key) const {
    const Dictionary& info = infoDictionary();
    auto it = info.find(key);
    if (it == info.end()) return std::nullopt;
    return it->second;
}

namespace {
std::string stringOr(const std::optional<Value>& v) {
    return v && v->string() ? *v->string() : std::string();
}
}  // namespace

std::string Bundle::bundleVersion() const { return stringOr(objectForInfoDictionaryKey("CFBundleVersion")); }

std::string Bundle::shortVersionString() const {
    return stringOr(objectForInfoDictionaryKey("CFBundleShortVersionString"));
}

std::string Bundle::bundleIdentifier() const { return stringOr(objectForInfoDictionaryKey("CFBundleIdentifier")); }

std::shared_ptr<const StringsTable> Bundle::table(const std::string& root, const std::string& lang,
                                                  std::string_view tableName) const {
    // The key joins language and table name with a newline, which neither part contains in
    // practice, keeping pairs distinct.
    std::string cacheKey = lang + '\n' + std::string(tableName);
    std::lock_guard<std::mutex> lock(mutex_);
    // root was read by the caller before this lock. If reset changed the path since, nothing is
    // loaded into the new bundle's cache.
    if (root != path_) return nullptr;  // the bundle moved meanwhile
    auto it = tables_.find(cacheKey);
    if (it != tables_.end()) return it->second;
    std::string path = appendingPathComponent(appendingPathComponent(root, lang + ".lproj"),
                                              std::string(tableName) + ".strings");
    auto loaded = std::make_shared<StringsTable>();
    // A missing or unreadable file still caches an empty table, so the lookup is not repeated for
    // this language and table.
    if (exists(path)) {
        if (auto bytes = readSmallFile(path)) {
            StringsTableParse parse = parseStringsTable(*bytes);
            if (parse.errorCount) {
                logf("Bundle: %s: %zu malformed entr%s skipped (first at line %zu: %s)", path.c_str(),
                     parse.errorCount, parse.errorCount == 1 ? "y" : "ies", parse.firstErrorLine,
                     parse.firstError.c_str());
            }
            *loaded = std::move(parse.entries);
        } else {
            logf("Bundle: cannot read %s", path.c_str());
        }
    }
    tables_.emplace(std::move(cacheKey), loaded);
    return loaded;
}

std::string Bundle::localizedString(std::string_view key, std::string_view tableName) const {
    return localizedString(key, {}, tableName);
}

std::string Bundle::localizedString(std::string_view key, std::string_view value, std::string_view tableName) const {
    // An empty table name means "Localizable".
    if (tableName.empty()) tableName = "Localizable";
    if (!key.empty() && !climbsOut(tableName) && tableName.find('/') == std::string_view::npos) {
        std::string root = bundlePath();
        for (const std::string& lang : lookupLanguages()) {
            auto t = table(root, lang, tableName);
            // A null table means the bundle moved during the search, so the remaining languages
            // are not tried.
            if (!t) break;
            auto it = t->find(key);
            // Languages are tried in order; the first table that holds the key decides, even when
            // its value is empty.
            if (it != t->end()) return it->second;
        }
    }
    // Not found: the given value, or the key itself when value is empty. For example, key "OK"
    // with no value returns "OK".
    return std::string(value.empty() ? key : value);
}

}  // namespace fnd
