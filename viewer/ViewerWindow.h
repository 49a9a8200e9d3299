#pragma once

#include <QHash>
#include <QMainWindow>
#include <QStringList>
#include <QTcpServer>
#include <filesystem>
#include <fstream>

#include "viewer/ViewerProtocol.h"

class QListWidget;
class QTcpSocket;
class QTextBrowser;

namespace qv {

// The viewer's window: it listens on 127.0.0.1 at its port for the messages of the output
// channel or the help client and shows what they name. Output mode appends each result
// page to one scrolling view, newest at the bottom, and can save it as HTML or print it
// to PDF; help mode shows one topic at a time with back, forward and the topic list.
class ViewerWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit ViewerWindow(ViewerOptions options, QWidget* parent = nullptr);

  // Starts listening; false, with a line in the log, when the port cannot be had.
  bool Listen();
  quint16 Port() const { return server_.serverPort(); }

  // What the view shows now, as HTML (output mode: every page so far).
  QString ShownHtml() const;
  // The pages shown so far (output) or the topic files shown (help), in order.
  const QStringList& Shown() const { return shown_; }
  const QStringList& LogLines() const { return log_; }

  // Save As and Print, also the menu commands' work: false when the file cannot be
  // written.
  bool SaveHtml(const QString& file) const;
  bool PrintPdf(const QString& file) const;
  void ShowTopic(int topic);

 signals:
  // One message was read and accepted or refused.
  void messageHandled(bool accepted);

 private:
  void OnConnection();
  void OnBytes(QTcpSocket* socket);
  void Finish(QTcpSocket* socket);
  void Handle(const QByteArray& message);
  void ShowPage(const std::filesystem::path& file);
  void FillTopicList();
  // A problem: into the log lines, standard error and the log file.
  void Log(const QString& line);
  // What was shown: into the log file only.
  void Record(const QString& line);
  void BringToFront();

  ViewerOptions options_;
  ViewerProtocol protocol_;
  ShownPages pages_;
  QTcpServer server_;
  QHash<QTcpSocket*, QByteArray> pending_;
  QTextBrowser* view_ = nullptr;
  QListWidget* topics_ = nullptr;
  QString html_;
  QStringList shown_;
  QStringList log_;
  std::ofstream logFile_;
};

}  // namespace qv
