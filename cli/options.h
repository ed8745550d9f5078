#pragma once

#include <QList>
#include <QString>

class QCommandLineParser;

// The command line of lexiro-cli as one table: the commands, their arguments and options. The
// parser of every command, `--help`, the command overview and the manual page are all made
// from it, so they cannot disagree.
namespace cli {

struct Option
{
    QString name;         // without the dashes
    QString valueName;    // empty for a switch
    QString defaultValue; // shown in the help text, passed to the parser
    QString help;
};

struct Command
{
    QString name;
    QString args;     // positional arguments as shown in the synopsis ("FILE...")
    QString argsHelp; // what they are
    QString summary;  // one line for the overview
    QList<Option> options;
};

const QList<Command> &commands();
// The command of that name, or nullptr.
const Command *findCommand(const QString &name);

// Sets up `p` for the command: description, --help, its positional arguments and options.
void setUpParser(QCommandLineParser &p, const Command &c);

// The text of `lexiro-cli --help`.
QString overview();

// The manual page lexiro-cli(1) in man(7) markup.
QString manPage();

} // namespace cli
