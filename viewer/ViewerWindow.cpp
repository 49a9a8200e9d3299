/*
 * Receives messages over a local TCP port and shows the page or topic that an accepted one names.
 * OnConnection enters a socket in pending_, OnBytes gathers its bytes there, and Finish takes them
 * out for Handle, which asks the protocol and calls ShowPage or ShowTopic. An entry in pending_
 * means the message is still undecided; it is removed before the socket is aborted, so late
 * signals and the timer find nothing to do. The constructor connects the signals, and Listen must
 * follow before a message can come.
 */
#include "viewer/ViewerWindow.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QHostAddress>
#include <QListWidget>
#include <QMenuBar>
#include <QPrinter>
#include <QScrollBar>
#include <QTcpSocket>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <algorithm>
#include <iostream>
#include <sstream>

namespace qv {

namespace fs = std::filesystem;

namespace {

// A sender that neither finishes its message nor closes is dropped after this long, so
// that it cannot hold a connection open for ever.
constexpr int kReadTimeoutMs = 5000;

QString FromPath(const fs::path& path) { return QString::fromStdString(path.string()); }

// An empty file counts as read, with empty text: inserting nothing sets the fail bit on the
// buffer, not the bad bit on `in`. Binary mode keeps the length equal to the file's, which NewPart
// counts in.
bool ReadWhole(const fs::path& file, std::string& text) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  text = buffer.str();
  return !in.bad();
}

}  // namespace

// protocol_ is built from options_, not from the moved-out parameter; this works because the class
// declares options_ first.
ViewerWindow::ViewerWindow(ViewerOptions options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)), protocol_(options_.mode, options_.root) {
  if (!options_.log.empty()) logFile_.open(options_.log, std::ios::app);
  view_ = new QTextBrowser(this);
  // In output mode a click on a link must not replace the gathered pages, so links open only in
  // help mode.
  view_->setOpenLinks(options_.mode == ViewerMode::kHelp);
  setCentralWidget(view_);
  resize(900, 640);

  QMenu* file = menuBar()->addMenu(tr("&File"));
  if (options_.mode == ViewerMode::kOutput) {
    setWindowTitle(QStringLiteral("QV Output Viewer"));
    QAction* save = file->addAction(tr("Save &As..."));
    connect(save, &QAction::triggered, this, [this] {
      const QString name = QFileDialog::getSaveFileName(this, tr("Save As"), QString(), tr("HTML files (*.html *.htm)"));
      if (!name.isEmpty() && !SaveHtml(name)) Log(QStringLiteral("could not save ") + name);
    });
    QAction* print = file->addAction(tr("&Print..."));
    connect(print, &QAction::triggered, this, [this] {
      const QString name = QFileDialog::getSaveFileName(this, tr("Print to PDF"), QString(), tr("PDF files (*.pdf)"));
      if (!name.isEmpty() && !PrintPdf(name)) Log(QStringLiteral("could not print to ") + name);
    });
  } else {
    setWindowTitle(QStringLiteral("QV Help"));
    QToolBar* bar = addToolBar(tr("Navigation"));
    QAction* back = bar->addAction(tr("&Back"), view_, &QTextBrowser::backward);
    QAction* forward = bar->addAction(tr("&Forward"), view_, &QTextBrowser::forward);
    back->setEnabled(false);
    forward->setEnabled(false);
    connect(view_, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
    connect(view_, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
    auto* dock = new QDockWidget(tr("Topics"), this);
    topics_ = new QListWidget(dock);
    dock->setWidget(topics_);
    addDockWidget(Qt::LeftDockWidgetArea, dock);
    connect(topics_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { ShowTopic(item->data(Qt::UserRole).toInt()); });
    FillTopicList();
  }
  file->addSeparator();
  file->addAction(tr("&Close"), this, &QWidget::close);

  connect(&server_, &QTcpServer::newConnection, this, &ViewerWindow::OnConnection);
}

// Port 0, the default in ViewerOptions, lets the system pick a free port, which Port() then gives;
// the command line refuses 0.
bool ViewerWindow::Listen() {
  // Only this machine can reach the viewer.
  if (server_.listen(QHostAddress::LocalHost, options_.port)) return true;
  Log(QStringLiteral("cannot listen on 127.0.0.1 port %1: %2").arg(options_.port).arg(server_.errorString()));
  return false;
}

QString ViewerWindow::ShownHtml() const {
  return options_.mode == ViewerMode::kOutput ? html_ : view_->toHtml();
}

bool ViewerWindow::SaveHtml(const QString& file) const {
  QFile out(file);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const QByteArray bytes =
      (QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>QV Output</title></head><body>\n") +
       html_ + QStringLiteral("\n</body></html>\n"))
          .toUtf8();
  return out.write(bytes) == bytes.size();
}

bool ViewerWindow::PrintPdf(const QString& file) const {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(file);
  view_->document()->print(&printer);
  return QFile::exists(file);
}

void ViewerWindow::OnConnection() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    pending_.insert(socket, QByteArray());
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnBytes(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Finish(socket); });
    // With the socket as its context, the timer's lambda cannot run once the socket is deleted.
    QTimer::singleShot(kReadTimeoutMs, socket, [this, socket] {
      if (!pending_.contains(socket)) return;
      // A sender that has gone has said all it will.
      if (socket->state() != QAbstractSocket::ConnectedState) {
        Finish(socket);
        return;
      }
      Log(QStringLiteral("refused: the sender neither finished nor closed"));
      // The entry goes before abort(), which emits disconnected and so calls Finish; with the
      // entry still there, Finish would handle the message as well.
      pending_.remove(socket);
      socket->abort();
      socket->deleteLater();
      emit messageHandled(false);
    });
    // Bytes that came before readyRead was connected might bring no further signal.
    if (socket->bytesAvailable() > 0) OnBytes(socket);
  }
}

void ViewerWindow::OnBytes(QTcpSocket* socket) {
  auto it = pending_.find(socket);
  if (it == pending_.end()) return;
  it->append(socket->readAll());
  const QByteArray& bytes = *it;
  // A message may arrive in pieces, so the tests look at all bytes so far. One over the limit, say
  // 4097 bytes without an end mark, goes to Finish too: gathering stops and Accept gives the
  // refusal.
  const bool tooLong = static_cast<std::size_t>(bytes.size()) > ViewerProtocol::kMaxMessageBytes;
  if (tooLong || protocol_.IsComplete(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
    Finish(socket);
  }
}

// Takes the last bytes, then erases the entry and disconnects the slots before abort(), so that
// its disconnected signal cannot come back here. The socket is deleted later because this may run
// inside one of its own signals.
void ViewerWindow::Finish(QTcpSocket* socket) {
  auto it = pending_.find(socket);
  if (it == pending_.end()) return;
  it->append(socket->readAll());
  const QByteArray message = *it;
  pending_.erase(it);
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
  Handle(message);
}

// The signal at the end tells that the message was accepted, not that its page showed: ShowPage
// may still fail to read the file. An empty message sends no signal.
void ViewerWindow::Handle(const QByteArray& message) {
  // A connection that closes without a byte asks nothing: the program looks so whether
  // the viewer is there.
  if (message.isEmpty()) return;
  const ViewerProtocol::Request request =
      protocol_.Accept(std::string_view(message.constData(), static_cast<std::size_t>(message.size())));
  if (!request.Accepted()) {
    Log(QStringLiteral("refused a message of %1 bytes: %2")
            .arg(message.size())
            .arg(QString::fromStdString(request.refusal)));
    emit messageHandled(false);
    return;
  }
  if (request.file) {
    ShowPage(*request.file);
  } else {
    ShowTopic(*request.topic);
  }
  BringToFront();
  emit messageHandled(true);
}

void ViewerWindow::ShowPage(const fs::path& file) {
  std::string content;
  if (!ReadWhole(file, content)) {
    Log(QStringLiteral("cannot read ") + FromPath(file));
    return;
  }
  // Called only after a successful read, so a failed one leaves the remembered length alone and
  // the text still counts as new next time.
  const std::string part = pages_.NewPart(file, content);
  shown_.append(FromPath(file));
  Record(QStringLiteral("showing ") + FromPath(file));
  if (part.empty()) return;
  const QString html = QString::fromUtf8(part.data(), static_cast<qsizetype>(part.size()));
  html_ += html;
  // A separate cursor adds the text at the end without moving the view's own cursor; the empty
  // block keeps the next page from running on in the same paragraph.
  QTextCursor cursor(view_->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertHtml(html);
  cursor.insertBlock();
  // The newest page is at the bottom, in view.
  view_->verticalScrollBar()->setValue(view_->verticalScrollBar()->maximum());
}

void ViewerWindow::ShowTopic(int topic) {
  const fs::path file = HelpTopicFile(options_.root, topic);
  std::error_code error;
  // HelpTopicFile has already fallen back to the index where the topic has no page, so failure
  // here means the index is missing too.
  if (!fs::is_regular_file(file, error)) {
    view_->setHtml(QStringLiteral("<h1>QV Help</h1><p>The help pages are not installed.</p>"));
    Log(QStringLiteral("no help page for topic %1").arg(topic));
    return;
  }
  shown_.append(FromPath(file));
  Record(QStringLiteral("showing ") + FromPath(file));
  // setSource enters the page in the browser's history, which Back and Forward walk.
  view_->setSource(QUrl::fromLocalFile(FromPath(file)));
}

void ViewerWindow::FillTopicList() {
  const QDir folder(FromPath(options_.root / "topics"));
  QList<int> ids;
  for (const QString& name : folder.entryList({QStringLiteral("*.html")}, QDir::Files)) {
    bool ok = false;
    const int id = QFileInfo(name).completeBaseName().toInt(&ok);
    // Names that are not numbers, index.html among them, are left out.
    if (ok) ids.append(id);
  }
  // Sorted as numbers: by name, 10 would come before 9.
  std::sort(ids.begin(), ids.end());
  for (const int id : ids) {
    QFile page(folder.filePath(QString::number(id) + QStringLiteral(".html")));
    QString title = QString::number(id);
    if (page.open(QIODevice::ReadOnly)) {
      const QString text = QString::fromUtf8(page.read(4096));
      const qsizetype start = text.indexOf(QStringLiteral("<title>"));
      const qsizetype end = text.indexOf(QStringLiteral("</title>"));
      // 7 is the length of the opening tag. With that tag at 0 and the title Probit, the closing
      // tag is at 13, and 13 - 0 - 7 = 6 characters are taken. Otherwise the number stays as the
      // title.
      if (start >= 0 && end > start) title = text.mid(start + 7, end - start - 7);
    }
    auto* item = new QListWidgetItem(title, topics_);
    item->setData(Qt::UserRole, id);
  }
}

void ViewerWindow::Log(const QString& line) {
  log_.append(line);
  const std::string text = "qv-viewer: " + line.toStdString();
  std::cerr << text << '\n';
  if (logFile_) logFile_ << text << std::endl;
}

void ViewerWindow::Record(const QString& line) {
  if (logFile_) logFile_ << "qv-viewer: " << line.toStdString() << std::endl;
}

void ViewerWindow::BringToFront() {
  // show() alone leaves a minimized window minimized.
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

}  // namespace qv
