/*
 * Loads the per-user proxy settings file, a text shaped like a registry export, into a map of
 * typed values keyed by the lower-cased name, and can add the http_proxy environment variable on
 * top of it. The FileSettingStore constructor reads the whole file through ReadSettingText, or
 * writes kEmptyStore when no file exists, then decides once whether the environment overlay
 * applies. ReadInteger and ReadText go through the virtual Read, so they see that overlay too.
 * Lines that are not a quoted name followed by = and a value are skipped.
 */
#include "services/http/proxy_store.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "services/file_utils.h"
#include "services/text_utils.h"

namespace {

// A quoted text starting at `pos` (which holds the opening quote); backslash escapes the next
// byte. Moves pos past the closing quote; nullopt when the quote is never closed.
std::optional<std::string> ReadQuoted(const std::string& line, std::size_t& pos) {
    std::string out;
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        // A backslash as the last byte has nothing to escape and is kept, but the loop then ends
        // with the quote still open, so the result is nullopt; "a\"b" gives a"b.
        if (c == '\\' && pos + 1 < line.size()) {
            out += line[++pos];
        } else if (c == '"') {
            // pos lands just past the closing quote, so the caller expects the = right there and
            // allows no blank before it.
            ++pos;
            return out;
        } else {
            out += c;
        }
    }
    return std::nullopt;
}

const char kEmptyStore[] =
    "; Internet settings of ZorviaII, one typed value a line, for example:\n"
    ";   \"ProxyEnable\"=dword:00000001\n"
    ";   \"ProxyServer\"=\"proxy.example:3128\"\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\n";

}  // namespace

std::optional<std::uint32_t> ProxySettingStore::ReadInteger(const std::string& name) const {
    std::optional<StoredValue> v = Read(name);
    if (!v || v->type != StoredValue::Type::Integer)
        return std::nullopt;
    return v->integer;
}

std::optional<std::string> ProxySettingStore::ReadText(const std::string& name) const {
    std::optional<StoredValue> v = Read(name);
    if (!v || v->type != StoredValue::Type::Text)
        return std::nullopt;
    return v->text;
}

void MemorySettingStore::SetInteger(const std::string& name, std::uint32_t value) {
    StoredValue v;
    v.type = StoredValue::Type::Integer;
    v.integer = value;
    // Names differing only in letter case share one key, so the later of two such lines wins.
    m_values[AsciiLowered(name)] = v;
}

void MemorySettingStore::SetText(const std::string& name, const std::string& value) {
    StoredValue v;
    v.type = StoredValue::Type::Text;
    v.text = value;
    m_values[AsciiLowered(name)] = v;
}

void MemorySettingStore::SetOther(const std::string& name) {
    // The name stays present with type Other: ReadInteger and ReadText give nullopt, but Read
    // still returns a value.
    m_values[AsciiLowered(name)] = StoredValue{};
}

void MemorySettingStore::Remove(const std::string& name) {
    m_values.erase(AsciiLowered(name));
}

std::optional<StoredValue> MemorySettingStore::Read(const std::string& name) const {
    auto it = m_values.find(AsciiLowered(name));
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

MemorySettingStore ReadSettingText(const std::string& text) {
    MemorySettingStore store;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Drops the CR of files saved with CRLF line ends.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::size_t pos = line.find_first_not_of(" \t");
        if (pos == std::string::npos || line[pos] != '"')
            continue;
        std::optional<std::string> name = ReadQuoted(line, pos);
        if (!name || pos >= line.size() || line[pos] != '=')
            continue;
        // For a quoted value, anything after its closing quote is ignored.
        std::string value = line.substr(pos + 1);
        if (!value.empty() && value[0] == '"') {
            std::size_t vpos = 0;
            std::optional<std::string> textValue = ReadQuoted(value, vpos);
            if (textValue)
                store.SetText(*name, *textValue);
            else
                store.SetOther(*name);
        } else if (AsciiLowered(value.substr(0, 6)) == "dword:") {
            std::string hex = value.substr(6);
            while (!hex.empty() && (hex.back() == ' ' || hex.back() == '\t'))
                hex.pop_back();
            // At most eight hex digits, so the number always fits 32 bits; "dword:0000ABCD" gives
            // 43981, and "dword:" alone, nine digits or a non-hex byte are stored as Other.
            bool ok = !hex.empty() && hex.size() <= 8;
            std::uint32_t number = 0;
            for (char c : hex) {
                const int digit = HexDigitValue(c);
                if (digit < 0) {
                    ok = false;
                    break;
                }
                number = number * 16 + static_cast<std::uint32_t>(digit);
            }
            if (ok)
                store.SetInteger(*name, number);
            else
                store.SetOther(*name);
        } else {
            store.SetOther(*name);
        }
    }
    return store;
}

std::string ProxyServerFromEnvironmentValue(const std::string& value) {
    std::string rest = value;
    std::size_t scheme = rest.find("://");
    if (scheme != std::string::npos)
        rest.erase(0, scheme + 3);
    rest = rest.substr(0, rest.find('/'));
    std::size_t at = rest.rfind('@');
    if (at != std::string::npos)
        rest.erase(0, at + 1);
    return rest;
}

std::string FileSettingStore::DefaultPath() {
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored and ~/.config used instead.
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0') {
            passwd* pw = ::getpwuid(::getuid());
            // With no HOME, the password database's home folder is used, or "/" when there is no
            // entry for this user.
            home = pw != nullptr ? pw->pw_dir : "/";
        }
        base = std::string(home) + "/.config";
    }
    return base + "/zorvia/internet-settings.reg";
}

FileSettingStore::FileSettingStore(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::ostringstream all;
        all << in.rdbuf();
        m_values = ReadSettingText(all.str());
    } else if (::access(path.c_str(), F_OK) != 0) {
        CreateFolderChain(path);
        std::ofstream out(path, std::ios::binary);
        out << kEmptyStore;
    }
    // A ProxyEnable of any type, even Other, counts as present and turns the environment overlay
    // off.
    m_hasProxyEnable = m_values.Read("ProxyEnable").has_value();
    if (!m_hasProxyEnable) {
        const char* env = std::getenv("http_proxy");
        if (env != nullptr)
            m_envProxyServer = ProxyServerFromEnvironmentValue(env);
    }
}

std::optional<StoredValue> FileSettingStore::Read(const std::string& name) const {
    // Only the two names the overlay supplies are answered here, in any letter case; every other
    // name still comes from the file.
    if (!m_hasProxyEnable && !m_envProxyServer.empty()) {
        std::string key = AsciiLowered(name);
        StoredValue v;
        if (key == "proxyenable") {
            v.type = StoredValue::Type::Integer;
            v.integer = 1;
            return v;
        }
        if (key == "proxyserver") {
            v.type = StoredValue::Type::Text;
            v.text = m_envProxyServer;
            return v;
        }
    }
    return m_values.Read(name);
}
