#include "app/links.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "player/player.h"

namespace quelmoria {

void openUrlInBrowser(const std::string& url) {
  if (!player::isOpenableUrl(url)) return;
  // Fork twice so the opener is never left as a zombie of the game.
  pid_t child = fork();
  if (child < 0) return;
  if (child == 0) {
    pid_t grandchild = fork();
    if (grandchild == 0) {
      int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
      }
      char prog[] = "xdg-open";
      std::string arg = url;
      char* argv[] = {prog, arg.data(), nullptr};
      execvp(prog, argv);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
}

}  // namespace quelmoria
