// Our backends under a real CUPS scheduler: lpinfo -v lists them, and queues on a serial
// port (a pseudo-terminal) print raw and filtered jobs that arrive byte for byte; a job
// waits for an absent port, a bad device URI stops the queue with its job kept, two
// queues on one port take turns, and a job whose port is lost prints again once it is back.
//
// The scheduler gives its backends a clean environment, so the backends cannot be told
// where the test's folder of ports is; the test therefore gives the private scheduler
// small wrappers as its backends that set LABEL_SERIAL_ROOT (and a short wait between
// looks at an absent port, LABEL_SERIAL_WAIT_MS) and run the real programs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "port_tree.h"
#include "private_cups.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::string kSerialOptions = "?baud=57600+bits=8+parity=none+flow=none";
// What a job says while it waits in line behind jobs that came before it.
const std::string kWaitsInLine = "came before this one";

class BackendsE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work_ = new std::string(fs::temp_directory_path().string() + "/e2e-backends-" +
                            std::to_string(getpid()));
    fs::create_directories(*work_ + "/bin");
    // When the tests run as root, the backends run as the scheduler's user lp: the
    // programs, the folder of ports and the terminal must be reachable for it.
    chmod(work_->c_str(), 0755);
    chmod((*work_ + "/bin").c_str(), 0755);
    tree_ = new backend_test::PortTree();
    chmod(tree_->root().c_str(), 0755);
    pty_ = new backend_test::Pty();
    chmod(pty_->path().c_str(), 0666);
    tree_->AddPort("ttyUSB0", pty_->path(), "ftdi_sio");

    // The scheduler copies the wrappers into its backend folder; they run the programs
    // copied here.
    fs::create_directories(*work_ + "/wrappers");
    PrivateCups::Options options;
    for (const char* program : {QUSB_BIN, QSERIAL_BIN, QUORVELLEUSBSERIAL_BIN}) {
      const std::string name = fs::path(program).filename();
      const std::string copy = *work_ + "/bin/" + name;
      fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
      chmod(copy.c_str(), 0755);
      const std::string wrapper = *work_ + "/wrappers/" + name;
      WriteFile(wrapper, "#!/bin/sh\nLABEL_SERIAL_ROOT='" + tree_->root() +
                             "' LABEL_SERIAL_WAIT_MS=100 exec '" + copy + "' \"$@\"\n");
      chmod(wrapper.c_str(), 0755);
      options.backends.push_back(wrapper);
    }
    options.filters.push_back(LABELFILTER_PATH);
    options.ppd_dir = LABEL_PPD_DIR;
    cups_ = new PrivateCups();
    cups_->Start(options, start_error_);
  }

  static void TearDownTestSuite() {
    delete cups_;
    delete pty_;
    delete tree_;
    std::error_code ec;
    fs::remove_all(*work_, ec);
    delete work_;
  }

  void SetUp() override {
    if (!cups_ || !cups_->running()) FAIL() << "no private scheduler: " << *start_error_;
  }

  static void CreateQueue(const std::string& name, const std::string& uri, const std::string& ppd) {
    std::vector<std::string> argv = {"lpadmin", "-p", name, "-v", uri};
    if (!ppd.empty()) argv.insert(argv.end(), {"-P", ppd});
    argv.push_back("-E");
    const CommandResult r = RunCommand(argv);
    ASSERT_EQ(r.status, 0) << "lpadmin: " << r.output;
  }

  static std::string Fixture(const std::string& name, const std::string& bytes) {
    const std::string path = *work_ + "/" + name;
    EXPECT_TRUE(WriteFile(path, bytes)) << path;
    chmod(path.c_str(), 0644);
    return path;
  }

  static void ExpectCompleted(int job) {
    const JobOutcome outcome = cups_->WaitForJob(job);
    EXPECT_EQ(outcome.Describe(), "completed") << cups_->JobLog(job);
  }

  // A job of `size` bytes of one letter, in lines of 100.
  static std::string JobBytes(char letter, size_t size) {
    std::string data(size, letter);
    for (size_t i = 99; i < data.size(); i += 100) data[i] = '\n';
    return data;
  }

  // The letters of JobBytes() jobs one after another, once each: "axbycz".
  static std::string Letters(const std::string& received) {
    std::string order;
    for (const char c : received) {
      if (c != '\n' && (order.empty() || order.back() != c)) order += c;
    }
    return order;
  }

  // Waits until the log of one of `jobs` holds `text`, at most `timeout`; which one it is.
  static std::optional<size_t> FirstToLog(
      const std::vector<int>& jobs, const std::string& text,
      std::chrono::seconds timeout = std::chrono::seconds(120)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      for (size_t i = 0; i < jobs.size(); ++i) {
        if (cups_->JobLog(jobs[i], 1000).find(text) != std::string::npos) return i;
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  static inline std::string* work_ = nullptr;
  static inline std::string* start_error_ = new std::string;
  static inline PrivateCups* cups_ = nullptr;
  static inline backend_test::PortTree* tree_ = nullptr;
  static inline backend_test::Pty* pty_ = nullptr;
};

TEST_F(BackendsE2E, LpinfoListsOurSchemesAndTheSerialPort) {
  // The scheduler stops backends that list devices for longer than the time-out, 15
  // seconds unless told; a loaded machine can need more.
  const CommandResult r = RunCommand(
      {"lpinfo", "--timeout", "60", "--include-schemes", "qusb,qserial,QuorvelleUSBSerial", "-v"},
      std::chrono::seconds(120));
  ASSERT_EQ(r.status, 0) << r.output;
  for (const std::string& line : std::vector<std::string>{
           "direct qusb\n", "serial qserial\n", "serial QuorvelleUSBSerial\n",
           "serial qserial:/dev/cu.ttyUSB0" + kSerialOptions + "\n",
           "serial QuorvelleUSBSerial:/dev/cu.usbserial-1" + kSerialOptions + "\n"}) {
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "in:\n" << r.output;
  }
}

TEST_F(BackendsE2E, ARawJobReachesTheSerialPortByteForByte) {
  CreateQueue("serial_raw", "qserial:/dev/cu.ttyUSB0" + kSerialOptions, "");
  std::string data;
  for (int round = 0; round < 64; ++round) {
    for (int byte = 0; byte < 256; ++byte) data += static_cast<char>((byte + round) & 0xff);
  }
  const std::string file = Fixture("every-byte.prn", data);
  pty_->StartReading();
  std::string error;
  const auto job = cups_->PrintRaw("serial_raw", file, &error);
  ASSERT_TRUE(job) << error;
  ExpectCompleted(*job);
  EXPECT_EQ(pty_->WaitFor(data.size()), data);
  const std::string received = pty_->Received();
  EXPECT_EQ(received.size(), data.size());
  EXPECT_TRUE(received == data) << Escape(received.substr(0, 64));
}

TEST_F(BackendsE2E, AFilteredJobOnTheUsbSerialCableMatchesTheFileDevice) {
  const std::string ppd = std::string(LABEL_PPD_DIR) + "/quorvelle-zebra-zpl.ppd";
  ASSERT_TRUE(fs::exists(ppd)) << ppd;
  CreateQueue("cable", "QuorvelleUSBSerial:/dev/cu.usbserial-1" + kSerialOptions, ppd);
  std::string error;
  ASSERT_TRUE(cups_->CreateQueue("reference", ppd, Device::kFile, &error)) << error;
  const std::string pdf = Fixture("label.pdf", MakeLabelPdf(288, 432, 1));

  const auto reference = cups_->Print("reference", pdf, {}, &error);
  ASSERT_TRUE(reference) << error;
  ExpectCompleted(*reference);
  const std::string expected = cups_->ReadDevice("reference");
  ASSERT_NE(expected.find("^XA"), std::string::npos) << Escape(expected);

  pty_->StartReading();
  const auto job = cups_->Print("cable", pdf, {}, &error);
  ASSERT_TRUE(job) << error;
  ExpectCompleted(*job);
  pty_->WaitFor(expected.size());
  const std::string received = pty_->Received();
  EXPECT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected) << Escape(received) << "\nexpected\n" << Escape(expected);
}

// The printer is off when the job comes: the job waits (it is neither held nor aborted),
// and prints once the printer is there.
TEST_F(BackendsE2E, AJobWaitsForAnAbsentPortAndPrintsWhenItComes) {
  CreateQueue("later", "qserial:/dev/cu.ttyUSB1" + kSerialOptions, "");
  const std::string data = "^XA^FDlunch^FS^XZ\r\n";
  std::string error;
  const auto job = cups_->PrintRaw("later", Fixture("lunch.prn", data), &error);
  ASSERT_TRUE(job) << error;
  // The backend runs and says what it waits for; the job stays with it.
  ASSERT_TRUE(cups_->WaitForLog(*job, "Cannot find the serial port ttyUSB1"))
      << cups_->JobLog(*job);
  const JobOutcome waiting = cups_->WaitForJob(*job, std::chrono::milliseconds(0));
  EXPECT_FALSE(waiting.finished) << waiting.Describe() << "\n" << cups_->JobLog(*job);
  EXPECT_EQ(waiting.state, 5) << "processing: " << waiting.Describe();

  backend_test::Pty printer;
  chmod(printer.path().c_str(), 0666);
  printer.StartReading();
  tree_->AddPort("ttyUSB1", printer.path(), "cdc_acm");
  ExpectCompleted(*job);
  EXPECT_EQ(printer.WaitFor(data.size()), data);
}

// A filtered job (a PDF through the system's filters and labelfilter) for a printer that
// is not there: the filters finish long before the printer comes, and their last words
// ("Ready to print.") must not hide why the queue waits.
TEST_F(BackendsE2E, AFilteredJobThatWaitsShowsWhyOnTheQueue) {
  const std::string ppd = std::string(LABEL_PPD_DIR) + "/quorvelle-zebra-zpl.ppd";
  CreateQueue("waits_filtered", "qserial:/dev/cu.ttyUSB4" + kSerialOptions, ppd);
  std::string error;
  const auto job =
      cups_->Print("waits_filtered", Fixture("waits.pdf", MakeLabelPdf(288, 432, 2)), {}, &error);
  ASSERT_TRUE(job) << error;
  ASSERT_TRUE(cups_->WaitForLog(*job, "labelfilter) exited with no errors."))
      << cups_->JobLog(*job);
  const std::string reason =
      "Cannot find the serial port ttyUSB4 (" + tree_->root() +
      "/dev/ttyUSB4): is the printer's cable plugged in and the printer on? Waiting; the job "
      "prints once the printer is back.";
  std::string shown = cups_->WaitForPrinter("waits_filtered", reason);
  EXPECT_NE(shown.find(reason), std::string::npos) << shown << cups_->JobLog(*job);
  EXPECT_NE(shown.find("offline-report"), std::string::npos) << shown;
  // It stays so while the job waits; the job says it too.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  shown = RunCommand({"lpstat", "-l", "-p", "waits_filtered"}).output;
  EXPECT_NE(shown.find(reason), std::string::npos) << shown;
  const std::string jobs = RunCommand({"lpstat", "-l", "-o", "waits_filtered"}).output;
  EXPECT_NE(jobs.find("Cannot find the serial port ttyUSB4"), std::string::npos) << jobs;

  // Cancelled while it waits: the queue is no longer reported offline.
  ASSERT_EQ(RunCommand({"cancel", std::to_string(*job)}).status, 0);
  EXPECT_EQ(cups_->WaitForJob(*job).Describe(), "canceled") << cups_->JobLog(*job);
  shown = cups_->WaitForPrinter("waits_filtered", "offline-report", /*gone=*/true);
  EXPECT_EQ(shown.find("offline-report"), std::string::npos) << shown;
}

// A filtered job on a queue whose device URI cannot work: the queue stops, keeps the job
// and shows the backend's reason with the advice to resume it, not the filters' last
// words.
TEST_F(BackendsE2E, AFilteredJobOnABadUriStopsTheQueueAndSaysWhy) {
  const std::string ppd = std::string(LABEL_PPD_DIR) + "/quorvelle-zebra-zpl.ppd";
  CreateQueue("stops_filtered", "qserial:/dev/cu.ttyUSB0?baud=96000", ppd);
  std::string error;
  const auto job =
      cups_->Print("stops_filtered", Fixture("stops.pdf", MakeLabelPdf(288, 432, 2)), {}, &error);
  ASSERT_TRUE(job) << error;
  const std::string shown = cups_->WaitForPrinter("stops_filtered", "disabled");
  EXPECT_NE(shown.find("disabled"), std::string::npos) << shown << cups_->JobLog(*job);
  EXPECT_NE(shown.find("Bad device URI: the baud rate \"96000\" is not supported."),
            std::string::npos)
      << shown << cups_->JobLog(*job);
  EXPECT_NE(shown.find("resume it with \"cupsenable stops_filtered\"."), std::string::npos)
      << shown;
  // The scheduler stops the queue and gives the job back to it in one step.
  EXPECT_EQ(cups_->WaitForJob(*job, std::chrono::milliseconds(0)).state, 3)
      << "pending: " << cups_->JobLog(*job);
  const std::string jobs = RunCommand({"lpstat", "-l", "-o", "stops_filtered"}).output;
  EXPECT_NE(jobs.find("Bad device URI"), std::string::npos) << jobs;
  // Nothing of it may reach the port that the other tests use.
  ASSERT_EQ(RunCommand({"lpadmin", "-x", "stops_filtered"}).status, 0);
}

// A device URI that cannot work stops the queue and keeps the job; once the
// administrator has mended the URI and resumed the queue, the job prints.
TEST_F(BackendsE2E, ABadDeviceUriStopsTheQueueAndKeepsItsJob) {
  CreateQueue("mistyped", "qserial:/dev/cu.ttyUSB0?baud=96000", "");
  std::string error;
  const std::string data = "kept\r\n";
  const auto job = cups_->PrintRaw("mistyped", Fixture("kept.prn", data), &error);
  ASSERT_TRUE(job) << error;
  const std::string state = cups_->WaitForPrinter("mistyped", "disabled");
  ASSERT_NE(state.find("disabled"), std::string::npos) << state << cups_->JobLog(*job);
  // The scheduler stops the queue and gives the job back to it in one step.
  const JobOutcome kept = cups_->WaitForJob(*job, std::chrono::milliseconds(0));
  EXPECT_EQ(kept.state, 3) << "pending: " << kept.Describe() << "\n" << cups_->JobLog(*job);
  EXPECT_NE(cups_->JobLog(*job).find("Bad device URI: the baud rate"), std::string::npos)
      << cups_->JobLog(*job);

  pty_->StartReading();
  ASSERT_EQ(RunCommand({"lpadmin", "-p", "mistyped", "-v", "qserial:/dev/cu.ttyUSB0"}).status, 0);
  ASSERT_EQ(RunCommand({"cupsenable", "mistyped"}).status, 0);
  ExpectCompleted(*job);
  EXPECT_EQ(pty_->WaitFor(data.size()), data);
  pty_->Received();
}

// Two queues on one port (a raw one beside a filtered one, the UPS queue beside the
// wizard's): their jobs take turns, never mixing their bytes. The printer takes nothing
// until both jobs are there, one holding the port and the other waiting in line behind it;
// the one in line goes second, and meanwhile its queue shows the printer busy, not offline.
TEST_F(BackendsE2E, TwoQueuesOnOnePortTakeTurns) {
  CreateQueue("first", "qserial:/dev/cu.ttyUSB0" + kSerialOptions, "");
  CreateQueue("second", "QuorvelleUSBSerial:/dev/cu.usbserial-1" + kSerialOptions, "");
  const std::string a = JobBytes('a', 200000), b = JobBytes('b', 200000);
  pty_->StartGatedReading();
  std::string error;
  const auto one = cups_->PrintRaw("first", Fixture("a.prn", a), &error);
  ASSERT_TRUE(one) << error;
  const auto two = cups_->PrintRaw("second", Fixture("b.prn", b), &error);
  ASSERT_TRUE(two) << error;
  const std::optional<size_t> waiting = FirstToLog({*one, *two}, kWaitsInLine);
  ASSERT_TRUE(waiting) << "no job waits in line:\n" << cups_->JobLog(*one) << cups_->JobLog(*two);
  // The queue of the job in line says that the printer is busy; it is not offline.
  const std::string queue = *waiting == 0 ? "first" : "second";
  const std::string shown = cups_->WaitForPrinter(queue, "Waiting; the job prints in its turn.");
  EXPECT_NE(shown.find("is busy with a job that came before this one: "), std::string::npos)
      << shown;
  EXPECT_EQ(shown.find("offline-report"), std::string::npos) << shown;

  pty_->Allow(a.size() + b.size());
  ExpectCompleted(*one);
  ExpectCompleted(*two);
  // Both jobs have ended: whatever they sent is in the line, and one byte more would show.
  pty_->Allow(1);
  const std::string received = pty_->Received();
  EXPECT_EQ(received.size(), a.size() + b.size());
  EXPECT_TRUE(received == (*waiting == 1 ? a + b : b + a))
      << "not one job after the other, the one in line second: " << Letters(received);
}

// Two busy queues on one port: their jobs take turns, one of each queue in the order in
// which they came, instead of the next job of the queue that held the port always taking
// it again at once. The printer takes each job's bytes only once the other queue's next
// job waits in line behind it; when the job ends, its own queue's next job comes within
// moments, and the one in line must still go first. So the order shows the turns, however
// fast or slow the scheduler starts its jobs.
TEST_F(BackendsE2E, TwoBusyQueuesOnOnePortTakeTurnsJobByJob) {
  CreateQueue("turn_a", "qserial:/dev/cu.ttyUSB0" + kSerialOptions, "");
  CreateQueue("turn_b", "QuorvelleUSBSerial:/dev/cu.usbserial-1" + kSerialOptions, "");
  struct Job {
    char letter;
    int id;
  };
  std::vector<Job> a_jobs, b_jobs;
  constexpr size_t kJobSize = 100000;
  // Nobody reads the port at first: a job that takes it holds it.
  pty_->StartGatedReading();
  std::string error;
  for (const std::string letters : {"ax", "by", "cz"}) {
    for (auto [queue, letter, jobs] :
         {std::tuple{"turn_a", letters[0], &a_jobs}, std::tuple{"turn_b", letters[1], &b_jobs}}) {
      const std::string file =
          Fixture(std::string("turn-") + letter + ".prn", JobBytes(letter, kJobSize));
      const auto job = cups_->PrintRaw(queue, file, &error);
      ASSERT_TRUE(job) << error;
      jobs->push_back({letter, *job});
    }
  }
  // Either queue's first job may have come first; the other one waits in line.
  const std::optional<size_t> waiting = FirstToLog({a_jobs[0].id, b_jobs[0].id}, kWaitsInLine);
  ASSERT_TRUE(waiting) << "no job waits in line:\n"
                       << cups_->JobLog(a_jobs[0].id) << cups_->JobLog(b_jobs[0].id);
  const std::vector<Job>& first = *waiting == 1 ? a_jobs : b_jobs;
  const std::vector<Job>& second = *waiting == 1 ? b_jobs : a_jobs;
  std::vector<Job> turns;
  for (size_t i = 0; i < first.size(); ++i) turns.insert(turns.end(), {first[i], second[i]});

  std::string received;
  for (size_t turn = 0; turn < turns.size(); ++turn) {
    const Job& holder = turns[turn];
    SCOPED_TRACE(std::string("turn of job ") + holder.letter + ", after " + Letters(received));
    if (turn + 1 < turns.size()) {
      const Job& next = turns[turn + 1];
      ASSERT_TRUE(cups_->WaitForLog(next.id, kWaitsInLine))
          << "job " << next.letter << " does not wait in line behind job " << holder.letter << ":\n"
          << cups_->JobLog(next.id) << cups_->JobLog(holder.id);
    }
    pty_->Allow(kJobSize);
    received = pty_->WaitFor(received.size() + kJobSize);
    ASSERT_EQ(received.size(), (turn + 1) * kJobSize) << cups_->JobLog(holder.id);
    const std::string expected = JobBytes(holder.letter, kJobSize);
    ASSERT_TRUE(received.compare(turn * kJobSize, kJobSize, expected) == 0)
        << "not the whole of job " << holder.letter
        << " alone: " << Letters(received.substr(turn * kJobSize));
  }
  for (const Job& job : turns) ExpectCompleted(job.id);
  pty_->Allow(1);
  EXPECT_EQ(pty_->Received().size(), turns.size() * kJobSize) << "more than the six jobs";
}

// The cable pulled in the middle of a job: the scheduler runs the job again at once (not
// counted as a failed try), the new run waits for the port, and once the cable is back
// the whole job prints.
TEST_F(BackendsE2E, AJobWhosePortIsLostPrintsAgainWhenItIsBack) {
  backend_test::Pty lost;
  chmod(lost.path().c_str(), 0666);
  tree_->AddPort("ttyUSB2", lost.path(), "ftdi_sio");
  CreateQueue("unplugged", "qserial:/dev/cu.ttyUSB2" + kSerialOptions, "");
  std::string data(1 << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  lost.StartReading(/*close_after=*/8192);
  std::string error;
  const auto job = cups_->PrintRaw("unplugged", Fixture("long.prn", data), &error);
  ASSERT_TRUE(job) << error;
  ASSERT_GE(lost.WaitFor(8192).size(), 8192u) << cups_->JobLog(*job);
  // The job is run again and waits for the port.
  ASSERT_TRUE(cups_->WaitForLog(*job, "Cannot find the serial port ttyUSB2"))
      << cups_->JobLog(*job);
  const JobOutcome waiting = cups_->WaitForJob(*job, std::chrono::milliseconds(0));
  EXPECT_FALSE(waiting.finished) << waiting.Describe() << "\n" << cups_->JobLog(*job);

  backend_test::Pty back;
  chmod(back.path().c_str(), 0666);
  back.StartReading();
  tree_->ReplaceDevice("ttyUSB2", back.path());
  ExpectCompleted(*job);
  const std::string received = back.WaitFor(data.size());
  EXPECT_EQ(received.size(), data.size());
  EXPECT_TRUE(received == data) << "not the whole job from its beginning";
  const std::string log = cups_->JobLog(*job, 400);
  EXPECT_NE(log.find("Lost the serial port ttyUSB2"), std::string::npos) << log;
  EXPECT_EQ(log.find("Job held"), std::string::npos) << log;
}

}  // namespace
}  // namespace e2e
