/*
 * Builds the encrypt and decrypt calls on PdfEncryptor from the options, the password environment
 * variables and a comma-separated permission list. Both handlers require their paths before they
 * look for a password, collect the encryptor's warnings in a local vector and end in
 * OkWithWarnings.
 */
#include "cli/commands/SecurityCommands.h"

#include <string>

#include "cli/commands/CommandWarnings.h"
#include "cli/run/CommandArgs.h"
#include "cli/run/Program.h"
#include "cli/shapes/SecurityShapes.h"
#include "core/support/Exceptions.h"
#include "operations/encrypt/PdfEncryptor.h"

namespace Vorn::Pagewright::Cli {

namespace {

constexpr std::string_view kPasswordVariable = "VORN_PDF_PASSWORD";
constexpr std::string_view kUserPasswordVariable = "VORN_PDF_USER_PASSWORD";
constexpr std::string_view kOwnerPasswordVariable = "VORN_PDF_OWNER_PASSWORD";

}  // namespace

PdfPermissions ParsePermissions(std::u16string_view text) {
    // Serves the refusal branch alone: it tells a blank piece from an unreadable one and trims the
    // text quoted in the message.
    constexpr std::u16string_view kBlanks = u" \t\r\n\v\f";
    PdfPermissions result = PdfPermissions::None;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(u',', start);
        // "Print,,CopyText" gives the pieces "Print", "" and "CopyText"; the middle one
        // contributes nothing.
        const std::u16string_view piece =
            text.substr(start, comma == std::u16string_view::npos ? std::u16string_view::npos : comma - start);
        PdfPermissions value{};
        // The parse trims the piece; an empty or blank piece adds nothing,
        // any other that does not read is refused.
        if (CommandArgs::TryParseEnum(piece, value))
            result |= value;
        else if (const size_t first = piece.find_first_not_of(kBlanks); first != std::u16string_view::npos)
            throw ArgumentException(u"Invalid --permissions value '" +
                                    std::u16string(piece.substr(first, piece.find_last_not_of(kBlanks) + 1 - first)) +
                                    u"' (expected None, Print, ModifyContents, CopyText, AddAnnotations, FillForms, "
                                    u"PrintHighQuality, or All, separated by commas).");
        // Tested after the piece has been handled, so the text behind the last comma, or a text
        // with no comma, is still read.
        if (comma == std::u16string_view::npos) break;
        start = comma + 1;
    }
    return result;
}

int CmdEncrypt(const CommandArgs& args) {
    const std::string input = args.RequirePath(u"input");
    const std::string output = args.RequirePath(u"output");
    const std::u16string user = args.GetPassword(u"user-password", kUserPasswordVariable).value_or(u"");
    // The fallback is the resolved user password, whether it came from the option or the
    // environment, so with neither password given both are empty.
    const std::u16string owner = args.GetPassword(u"owner-password", kOwnerPasswordVariable).value_or(user);

    PdfEncryptOptions options;
    options.UserPassword = user;
    options.OwnerPassword = owner;
    // Without the option the Permissions default of PdfEncryptOptions stays in force; a blank text
    // that reaches ParsePermissions replaces it with None.
    if (std::optional<std::u16string> permissions = args.Get(u"permissions"))
        options.Permissions = ParsePermissions(*permissions);
    std::vector<std::u16string> warnings;
    PdfEncryptor::Encrypt(input, output, options, &warnings);
    return OkWithWarnings(std::move(warnings));
}

int CmdDecrypt(const CommandArgs& args) {
    const std::string input = args.RequirePath(u"input");
    const std::string output = args.RequirePath(u"output");
    const std::u16string password = args.RequirePassword(u"password", kPasswordVariable);
    std::vector<std::u16string> warnings;
    PdfEncryptor::Decrypt(input, output, password, &warnings);
    return OkWithWarnings(std::move(warnings));
}

}  // namespace Vorn::Pagewright::Cli
