// Stands in for the page until the real one has been built: shows the launcher's version,
// fetched through the shell's bridge, so a build without the page still shows a working window.
const line = document.getElementById('version');
window.__QHV__
  .invoke('get_launcher_version', {})
  .then((answer) => {
    line.textContent = `启动器版本: ${answer.current}`;
  })
  .catch((error) => {
    line.textContent = `启动器版本不可用: ${typeof error === 'string' ? error : error.message}`;
  });
