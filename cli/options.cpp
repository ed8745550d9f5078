/*
 * Keeps one table of the sub-commands and their options, from which the parser, the command
 * overview and the manual page are all made, so that the three agree. makeCommands() fills the
 * table at the first call of commands(), and the other public functions read it from there. An
 * option added to the table is accepted and documented at once, but it has an effect only where a
 * command asks the parser for the same name. The exit statuses have a table of their own, shared
 * by the overview and the manual page.
 */
#include "cli/options.h"

#include "app/prodinfo.h"

#include "export/export_formats.h"

#include <QCommandLineParser>
#include <QStringList>

namespace cli {
namespace {

// The format keys of one mode (or all), from the export format table.
QString formatKeys()
{
    // Taken from the table at run time, so a format added there shows up in the help of --format
    // without a change here.
    QStringList keys;
    for (const exportformats::Format &f : exportformats::all())
        keys << QString::fromLatin1(f.key);
    return keys.join(QStringLiteral(", "));
}

// Shared by convert and export, so both take the same export options. The fields of an entry are
// name, value name, default and help. An empty value name makes a switch, such as --pdfa; --format
// has one, and its default `txt` is what the parser returns when the option is not given.
QList<Option> exportOptions()
{
    return {
        {QStringLiteral("format"), QStringLiteral("format"), QStringLiteral("txt"),
         formatKeys() + QStringLiteral(" (default txt; csv-ansi is Windows-1252).")},
        {QStringLiteral("out"), QStringLiteral("dir"), QStringLiteral("."),
         QStringLiteral(
             "Folder for the exported files, created when missing (default: the current folder).")},
        {QStringLiteral("per-source"), QString(), QString(),
         QStringLiteral("One file per source file instead of one merged file, in every format.")},
        {QStringLiteral("split-pdf"), QString(), QString(),
         QStringLiteral("With --per-source: one file per PDF page.")},
        {QStringLiteral("pdfa"), QString(), QString(),
         QStringLiteral("With --format pdf: write PDF/A-2b files, for archiving.")},
        {QStringLiteral("recognise-text-pages"), QString(), QString(),
         QStringLiteral("With --format pdf: the pages of an added PDF are kept as they are; those "
                        "that show text "
                        "already get a text layer too (by default they are left as they are).")},
    };
}

// The default stays empty because the number of cores is known only at run time. The upper limit
// is written out in this text while the commands' error messages take it from kMaxJobs, so the two
// have to be changed together.
Option jobsOption()
{
    return {
        QStringLiteral("jobs"), QStringLiteral("N"), QString(),
        QStringLiteral(
            "Pages recognised at the same time, each on one processor core (default: the number "
            "of cores, fewer when memory is short; 1 to 256).")};
}

// The 30 stands twice, as the parser's default and in the help text; keep them equal. Convert,
// export and merge take this option.
Option waitOption()
{
    return {QStringLiteral("wait"), QStringLiteral("SECONDS"), QStringLiteral("30"),
            QStringLiteral(
                "How long to wait for a project that another run (or the application) has open "
                "before giving up with exit status 4 (default 30; 0 does not wait).")};
}

// `json` is here only the name shown for the value; other values are refused by the commands
// through setUpSummary().
Option summaryOption()
{
    return {
        QStringLiteral("summary"), QStringLiteral("json"), QString(),
        QStringLiteral(
            "At the end, print one JSON object on standard output instead of the written files' "
            "paths: the project, the pages done and failed (with the reasons), the written files, "
            "messages and the exit status; for schedulers and scripts.")};
}

// main() looks for --verbose in argv itself, before any parser exists, because the console is made
// first. The entry is still needed in each command: without it the parser would treat the option
// as unknown.
Option verboseOption()
{
    return {QStringLiteral("verbose"), QString(), QString(),
            QStringLiteral("Also show the diagnostics of the libraries on standard error.")};
}

// The fields of a command are name, argument syntax, help for the arguments, summary and options.
// The order of the list is the order in the overview and the manual page. Summaries start in lower
// case without a full stop, because setUpParser() and manPage() add both.
QList<Command> makeCommands()
{
    QList<Command> list;
    Command convert{
        QStringLiteral("convert"),
        QStringLiteral("FILE..."),
        QStringLiteral(
            "Images (JPEG, PNG, BMP, TIFF), PDFs, and folders of them (or --from-list)."),
        QStringLiteral("recognise images and PDFs and export the text"),
        {}};
    // The options of convert alone come first, then the shared groups; the help lists them in this
    // order. --retry-failed takes its project as a value, not as a positional argument, which lets
    // convert() refuse every file argument given with it.
    convert.options
        << Option{QStringLiteral("lang"), QStringLiteral("MAIN[+OTHER...]"), QString(),
                  QStringLiteral("Languages, main first: eng, deu+eng, ... (default: the saved "
                                 "choice, else eng).")}
        << Option{QStringLiteral("dewarp"), QString(), QString(),
                  QStringLiteral("Flatten curved pages before recognition.")}
        << Option{QStringLiteral("tables"), QString(), QString(),
                  QStringLiteral("Detect ruled tables and recognise them cell by cell.")}
        << Option{QStringLiteral("no-rotate"), QString(), QString(),
                  QStringLiteral("Leave pages as they are instead of turning sideways or "
                                 "upside-down pages upright.")}
        << Option{QStringLiteral("field-spacing"), QStringLiteral("N"), QStringLiteral("3"),
                  QStringLiteral(
                      "Gap factor that splits a line into fields (xlsx, csv; default 3).")}
        << Option{QStringLiteral("recursive"), QString(), QString(),
                  QStringLiteral(
                      "For a folder given as input: also the images and PDFs of its sub-folders.")}
        << Option{QStringLiteral("from-list"), QStringLiteral("LIST"), QString(),
                  QStringLiteral("Convert the files named in the file LIST ('-': standard input), "
                                 "one path a line, "
                                 "in the list's order, instead of FILE arguments.")}
        << Option{QStringLiteral("null"), QString(), QString(),
                  QStringLiteral("With --from-list: the paths are separated by NUL characters, as "
                                 "find -print0 "
                                 "writes them, instead of by line breaks.")}
        << Option{QStringLiteral("project"), QStringLiteral("NAME"), QString(),
                  QStringLiteral("Keep the pages in the project NAME, made when missing and added "
                                 "to when it exists "
                                 "(pages it holds already are not converted again). Named projects "
                                 "are kept until "
                                 "removed; the others only among the ten most recent. A project "
                                 "open in another run "
                                 "is waited for (--wait), then refused (exit status 4).")}
        << Option{QStringLiteral("retry-failed"), QStringLiteral("PROJECT"), QString(),
                  QStringLiteral("Recognise the failed pages of the stored PROJECT again, each "
                                 "with the settings it "
                                 "was converted with, then export the whole project. Takes no FILE "
                                 "arguments.")}
        << exportOptions() << jobsOption() << waitOption() << summaryOption() << verboseOption();
    list << convert;

    // Empty argument syntax means that setUpParser() declares no positional argument beyond the
    // sub-command.
    list << Command{QStringLiteral("projects"),
                    QString(),
                    QString(),
                    QStringLiteral("list the stored projects, newest first"),
                    {verboseOption()}};

    // Named `exp` because `export` is a reserved word in C++.
    Command exp{QStringLiteral("export"),
                QStringLiteral("PROJECT"),
                QStringLiteral("A project file name as 'projects' lists it."),
                QStringLiteral("export a stored project again"),
                {}};
    exp.options << exportOptions() << jobsOption() << waitOption() << summaryOption()
                << verboseOption();
    list << exp;

    // The parser cannot demand an option, so "(required)" for --into is only a text here; merge()
    // makes the check. There is no --jobs, as merging recognises no pages.
    Command merge{
        QStringLiteral("merge"),
        QStringLiteral("PROJECT..."),
        QStringLiteral(
            "Projects as 'projects' lists them (names or file names), or paths of project "
            "files copied from other machines."),
        QStringLiteral("make one project of several, pages in the order given"),
        {}};
    merge.options
        << Option{QStringLiteral("into"), QStringLiteral("NAME"), QString(),
                  QStringLiteral(
                      "The new project's name (required). The sources are left as they are; a "
                      "page found in more than one is taken once, and said.")}
        << waitOption() << summaryOption() << verboseOption();
    list << merge;

    // The brackets mark the keyword as optional for the reader; setUpParser() strips them from the
    // argument's name.
    list << Command{QStringLiteral("langs"),
                    QStringLiteral("[KEYWORD]"),
                    QStringLiteral("Part of an English or native name."),
                    QStringLiteral("search the recognition languages; * marks installed ones"),
                    {verboseOption()}};
    list << Command{QStringLiteral("install-lang"),
                    QStringLiteral("CODE"),
                    QStringLiteral("A language code as 'langs' lists it."),
                    QStringLiteral("download and install a language's data file"),
                    {verboseOption()}};
    return list;
}

// Changes the first character only and returns empty text as it is: "usage error" becomes "Usage
// error".
QString capitalised(const QString &s)
{
    return s.isEmpty() ? s : s.left(1).toUpper() + s.mid(1);
}

// Text for man(7): backslashes and a leading dot or quote would be read as markup.
QString roff(QString s)
{
    // Backslashes have to be replaced first; done later, this would also hit the ones added for
    // the hyphens. In this order `--out` becomes `\-\-out`, which man prints as plain hyphens that
    // can be copied into a shell.
    s.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
    s.replace(QLatin1Char('-'), QStringLiteral("\\-"));
    // `\&` prints nothing but moves the dot or quote away from the start of the line, so ".tif"
    // becomes "\&.tif". It is added last to keep its own backslash unescaped. Only the start of
    // the text is looked at, so a text passed in must be a single line.
    if (s.startsWith(QLatin1Char('.')) || s.startsWith(QLatin1Char('\'')))
        s.prepend(QStringLiteral("\\&"));
    return s;
}

// Pairs of status and meaning, for readers only: the values a run returns come from the Exit
// constants, so a change there has to be repeated here. The texts have no capital or full stop
// because the overview strings them together in one sentence.
const char *kExitStatus[][2] = {
    {"0", "every page was recognised and exported"},
    {"1", "some page failed; the others were exported"},
    {"2", "usage error"},
    {"3", "nothing could be done"},
    {"4", "a project named is open in another run (waited for as --wait says); nothing was done"},
    {"130",
     "stopped by Ctrl+C (143: by SIGTERM); the pages recognised before were kept and exported"},
};

} // namespace

// Built once, at the first call, and constant from then on, so references and pointers into the
// list stay valid until the process ends.
const QList<Command> &commands()
{
    static const QList<Command> list = makeCommands();
    return list;
}

const Command *findCommand(const QString &name)
{
    // The loop variable has to be a reference: the address returned is that of the element in the
    // static list, and a copy would be gone after the return. The match is exact, and an unknown
    // name gives nullptr, which the caller has to test for.
    for (const Command &c : commands())
        if (c.name == name)
            return &c;
    return nullptr;
}

// Declares the sub-command as the first positional argument, which is why the commands find their
// own arguments from index 1 on.
void setUpParser(QCommandLineParser &p, const Command &c)
{
    p.setApplicationDescription(capitalised(c.summary) + QLatin1Char('.'));
    p.addHelpOption();
    p.addPositionalArgument(c.name, QStringLiteral("The sub-command."));
    // The parser gets a bare name and, as the last parameter, the syntax as written: "[KEYWORD]"
    // is named `keyword` and "FILE..." is named `file`, while the usage line keeps the brackets
    // and dots.
    if (!c.args.isEmpty())
        p.addPositionalArgument(c.args.toLower()
                                    .remove(QLatin1Char('['))
                                    .remove(QLatin1Char(']'))
                                    .remove(QStringLiteral("...")),
                                c.argsHelp, c.args);
    // An option with a value name expects a value, one without is a switch. A default makes
    // value() return text although isSet() stays false; convert() relies on this difference when
    // it leaves the field spacing of a named project alone unless the option was given.
    for (const Option &o : c.options) {
        if (o.valueName.isEmpty())
            p.addOption(QCommandLineOption(o.name, o.help));
        else
            p.addOption(QCommandLineOption(o.name, o.help, o.valueName, o.defaultValue));
    }
}

QString overview()
{
    QString text = QStringLiteral("Usage: lexiro-cli COMMAND [options]\n\nCommands:\n");
    for (const Command &c : commands()) {
        // Trimming removes the blank left behind by a command without arguments. The left part is
        // then padded to 26 columns: `install-lang CODE` has 17 characters and gets 9 blanks. A
        // longer one is not cut but pushes its summary to the right.
        const QString left = QStringLiteral("%1 %2").arg(c.name, c.args).trimmed();
        text += QStringLiteral("  %1 %2\n").arg(left, -26).arg(c.summary);
    }
    text += QStringLiteral("\nEach command takes --help. Exit status:");
    // Each status adds its text and a comma; the chop below removes the last comma so that a full
    // stop can take its place.
    for (const auto &e : kExitStatus)
        text += QStringLiteral(" %1 %2,").arg(QLatin1String(e[0]), QLatin1String(e[1]));
    text.chop(1);
    text += QStringLiteral(".\n");
    return text;
}

// Each entry of `m` is one line of man source. Text from the tables goes through roff(), while the
// literals here are escaped by hand, so a new literal needs `\-` for its hyphens. main() calls
// this before it creates the application object, so nothing used here may depend on one.
QString manPage()
{
    QStringList m;
    m << QStringLiteral(".TH LEXIRO\\-CLI 1 \"\" \"%1\" \"User Commands\"")
             .arg(QLatin1String(prodinfo::PROD_NAME))
      << QStringLiteral(".SH NAME")
      << QStringLiteral(
             "lexiro\\-cli \\- recognise the text of scanned pages and PDFs from the command line")
      << QStringLiteral(".SH SYNOPSIS");
    // The closing .br ends the line after each command; without it man would run the synopsis
    // together into one paragraph.
    for (const Command &c : commands())
        m << QStringLiteral(".B lexiro\\-cli %1").arg(roff(c.name))
          << QStringLiteral("[\\fIoptions\\fR] %1").arg(roff(c.args)) << QStringLiteral(".br");
    m << QStringLiteral(".SH DESCRIPTION")
      << QStringLiteral("The converter's pipeline without its window, for batches and scripts. "
                        "Every conversion is "
                        "stored as a project, listed in Recent Projects of the application and by "
                        "\\fBlexiro\\-cli projects\\fR. Progress, warnings and errors go to "
                        "standard error; the "
                        "paths of the written files go to standard output, one a line.")
      << QStringLiteral(".SH COMMANDS");
    for (const Command &c : commands()) {
        // The quotes make name and arguments one heading. The summary goes through roff() with its
        // full stop already added, as it stands on a line of its own.
        m << QStringLiteral(".SS \"%1 %2\"").arg(roff(c.name), roff(c.args))
          << roff(capitalised(c.summary) + QLatin1Char('.'));
        if (!c.argsHelp.isEmpty())
            m << QStringLiteral(".IP \"\\fI%1\\fR\" 4").arg(roff(c.args)) << roff(c.argsHelp);
        for (const Option &o : c.options) {
            // roff() is applied to the name and the value name only: over the whole head it would
            // escape the font switches too and print them as text. `--out` becomes `\fB\-\-out\fR
            // \fIdir\fR`, the name in bold and the value in italics.
            const QString head = o.valueName.isEmpty()
                                     ? QStringLiteral("\\fB\\-\\-%1\\fR").arg(roff(o.name))
                                     : QStringLiteral("\\fB\\-\\-%1\\fR \\fI%2\\fR")
                                           .arg(roff(o.name), roff(o.valueName));
            m << QStringLiteral(".IP \"%1\" 4").arg(head) << roff(o.help);
        }
        // Written by hand because --help is not in the table; setUpParser() has Qt add it to each
        // command.
        m << QStringLiteral(".IP \"\\fB\\-\\-help\\fR\" 4")
          << QStringLiteral("Show the command's options.");
    }
    m << QStringLiteral(".SH EXIT STATUS");
    // The same pairs as in overview(), here as separate entries, each made into a sentence of its
    // own.
    for (const auto &e : kExitStatus)
        m << QStringLiteral(".IP %1 4").arg(QLatin1String(e[0]))
          << roff(capitalised(QLatin1String(e[1])) + QLatin1Char('.'));
    // The examples stand between .nf and .fi, which switch line filling off and on again, so that
    // each command keeps its own line.
    m << QStringLiteral(".SH FILES") << QStringLiteral(".TP")
      << QStringLiteral("\\fI~/Library/Application Support/%1/\\fR")
             .arg(roff(QLatin1String(prodinfo::PROD_UID)))
      << QStringLiteral("Projects (\\fIprojects/\\fR), language data (\\fItdata/\\fR) and the "
                        "language choice.")
      << QStringLiteral(".SH EXAMPLES") << QStringLiteral(".nf")
      << QStringLiteral("lexiro\\-cli convert \\-\\-lang deu+eng \\-\\-out texts scans/")
      << QStringLiteral("lexiro\\-cli convert \\-\\-format xlsx \\-\\-jobs 2 invoice.pdf")
      << QStringLiteral("find scans \\-name '*.tif' \\-print0 | sort \\-z | lexiro\\-cli convert "
                        "\\-\\-from\\-list \\- \\-\\-null \\-\\-project scans")
      << QStringLiteral("lexiro\\-cli merge \\-\\-into archive part\\-00 part\\-01")
      << QStringLiteral("lexiro\\-cli install\\-lang fra") << QStringLiteral(".fi");
    // Man macros count only at the start of a line, so the entries are joined by line breaks, and
    // the last line is ended as well.
    return m.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace cli
