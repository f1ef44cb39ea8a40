/* bench/pairs.c: runs commands in interleaved rounds, one run of each per
 * round in an order that rotates from round to round, so that a machine
 * busier at one moment than at another weighs on all of them alike. Prints,
 * per command, the median and quartiles of its times and of its ratio to the
 * first command's time in the same round.
 *
 * usage: pairs ROUNDS WARMUP NAME COMMAND [NAME COMMAND ...]
 *   COMMAND is split at spaces and run without a shell, its standard output
 *   and error going to /dev/null. Output, one line per command, tab-separated:
 *   name, median, first and third quartile in ms, then the ratio's median,
 *   first and third quartile (1 for the first command).
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

enum { kMaxCommands = 8, kMaxWords = 16 };

static char **split(const char *command) {
  char *copy = strdup(command);
  char **words = calloc(kMaxWords + 1, sizeof *words);
  int n = 0;
  for (char *word = strtok(copy, " "); word != NULL && n < kMaxWords; word = strtok(NULL, " ")) words[n++] = word;
  return words;
}

static double run_once(char **words, posix_spawn_file_actions_t *actions) {
  struct timespec start, end;
  pid_t pid;
  int status;
  clock_gettime(CLOCK_MONOTONIC, &start);
  int error = posix_spawnp(&pid, words[0], actions, NULL, words, environ);
  if (error != 0) {
    fprintf(stderr, "pairs: cannot run %s: %s\n", words[0], strerror(error));
    exit(1);
  }
  waitpid(pid, &status, 0);
  clock_gettime(CLOCK_MONOTONIC, &end);
  if (!WIFEXITED(status)) {
    fprintf(stderr, "pairs: %s was killed\n", words[0]);
    exit(1);
  }
  return (double)(end.tv_sec - start.tv_sec) * 1e3 + (double)(end.tv_nsec - start.tv_nsec) / 1e6;
}

static int by_value(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

/* The p-quantile of sorted values, between neighbours. */
static double quantile(const double *sorted, int n, double p) {
  double at = p * (n - 1);
  int low = (int)at;
  if (low + 1 >= n) return sorted[n - 1];
  return sorted[low] + (at - low) * (sorted[low + 1] - sorted[low]);
}

static void summary(double *values, int n, double out[3]) {
  qsort(values, (size_t)n, sizeof *values, by_value);
  out[0] = quantile(values, n, 0.5);
  out[1] = quantile(values, n, 0.25);
  out[2] = quantile(values, n, 0.75);
}

int main(int argc, char **argv) {
  if (argc < 5 || (argc - 3) % 2 != 0 || (argc - 3) / 2 > kMaxCommands) {
    fprintf(stderr, "usage: pairs ROUNDS WARMUP NAME COMMAND [NAME COMMAND ...]\n");
    return 2;
  }
  int rounds = atoi(argv[1]);
  int warmup = atoi(argv[2]);
  int count = (argc - 3) / 2;
  if (rounds < 1) rounds = 1;
  char **words[kMaxCommands];
  for (int c = 0; c < count; ++c) words[c] = split(argv[4 + 2 * c]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  for (int w = 0; w < warmup; ++w) {
    for (int c = 0; c < count; ++c) run_once(words[c], &actions);
  }
  double *times = malloc(sizeof(double) * (size_t)(rounds * count));
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < count; ++k) {
      int c = (r + k) % count;
      times[c * rounds + r] = run_once(words[c], &actions);
    }
  }

  double *ratios = malloc(sizeof(double) * (size_t)rounds);
  for (int c = 0; c < count; ++c) {
    double time[3], ratio[3];
    for (int r = 0; r < rounds; ++r) ratios[r] = times[c * rounds + r] / times[r];
    summary(ratios, rounds, ratio);
    summary(times + c * rounds, rounds, time);
    printf("%s\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\n", argv[3 + 2 * c], time[0], time[1], time[2], ratio[0],
           ratio[1], ratio[2]);
  }
  return 0;
}
