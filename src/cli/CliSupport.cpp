#include "CliSupport.h"

#include <stdlib.h>

#include <cerrno>
#include <iostream>
#include <system_error>

#include "BookList.h"

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string& prefix)
{
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string name = (base / (prefix + "-XXXXXX")).string();
    // mkdtemp makes the folder with mode 0700, so no other user can read the books in it.
    if (::mkdtemp(name.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "cannot make a temporary folder in " + base.string());
    }
    m_path = name;
}

TempFolder::~TempFolder()
{
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

fs::path ProgramFolder()
{
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path(ec) : exe.parent_path();
}

bool AddUserPaths(BookList& books, const std::vector<std::string>& paths, bool verbose)
{
    bool allAdded = true;
    for (const std::string& text : paths) {
        if (books.Cancelled()) break;
        const fs::path path(text);
        std::error_code ec;
        const fs::file_status status = fs::status(path, ec);
        if (!fs::exists(status)) {
            if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
            CliError("cannot access '" + text + "': " + ec.message());
            allAdded = false;
            continue;
        }
        size_t found = 0;
        bool named = false;
        books.SetReadObserver([&](const fs::path& file, const std::string& reason) {
            if (reason.empty()) {
                ++found;
                return;
            }
            // The path the user named is told last, after everything found inside it.
            if (file == path) {
                named = true;
                CliError("cannot read '" + text + "': " + reason);
            } else if (verbose) {
                CliError("skipped '" + file.string() + "': " + reason);
            }
        });
        try {
            if (fs::is_directory(status)) {
                books.WalkFolder(path);
            } else {
                books.DispatchFile(path);
            }
            if (named) {
                allAdded = false;
            } else if (found == 0 && !books.Cancelled()) {
                CliError("cannot read '" + text + "': no book found in it");
                allAdded = false;
            }
        } catch (const fs::filesystem_error& e) {
            const fs::path folder = e.path1().empty() ? path : e.path1();
            CliError("cannot list folder '" + folder.string() + "': " + e.code().message());
            allAdded = false;
        }
        books.SetReadObserver(nullptr);
    }
    return allAdded;
}

bool ParseCliArgs(const CliArgs& args, const std::vector<CliOption>& options, std::vector<std::string>& operands,
                  std::string& error)
{
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const CliOption* option = nullptr;
        for (const CliOption& candidate : options) {
            if (candidate.name == name) option = &candidate;
        }
        if (option == nullptr) {
            error = "unknown option '" + name + "'";
            return false;
        }
        std::string value;
        if (option->takesValue) {
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                error = "option '" + name + "' needs a value";
                return false;
            }
        } else if (equals != std::string::npos) {
            error = "option '" + name + "' takes no value";
            return false;
        }
        if (!option->apply(value)) {
            error = "invalid value '" + value + "' for option '" + name + "'";
            return false;
        }
    }
    return true;
}

int UsageError(const std::string& reason, const char* usageLine)
{
    CliError(reason);
    std::cerr << usageLine << std::endl;
    return 2;
}

nlohmann::ordered_json BookJson(const BookRecord& book)
{
    nlohmann::ordered_json object;
    object["key"] = book.key;
    object["title"] = ToUtf8(book.title);
    object["author"] = ToUtf8(book.author);
    object["album"] = ToUtf8(book.album);
    object["year"] = ToUtf8(book.year);
    object["genre"] = ToUtf8(book.genre);
    object["text"] = ToUtf8(book.text);
    return object;
}

void PrintJsonLine(std::ostream& out, const nlohmann::ordered_json& object)
{
    // ToUtf8 never yields invalid UTF-8, but a caller's own field might: replace rather than throw.
    out << object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}
