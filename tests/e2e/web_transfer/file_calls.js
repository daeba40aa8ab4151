// The file test's calls, loaded into the whole-system test's session page (e2e.html, whose
// `page` keeps what the control channel says): picked files sent as uploads, the notices of one
// type, and the browser's own download of a copied file.
const picker = document.createElement('input');
picker.type = 'file';
picker.multiple = true;
picker.id = 'pick';
document.body.append(picker);

// The control-channel notices of one type, parsed, in order.
window.notices = (type) =>
  page.messages.filter((m) => m.startsWith('{')).map((m) => JSON.parse(m)).filter((m) => m.type === type);

// The picked file at `index`, sent as one upload with these headers: {status, body}.
window.upload = async (index, headers) => {
  const reply = await fetch('/api/files/upload', {method: 'POST', headers, body: picker.files[index]});
  const text = await reply.text();
  let body = null;
  try { body = JSON.parse(text); } catch (e) {}
  return {status: reply.status, body};
};

// Chromium's own download of a copied file, by its token.
window.download = (token) => {
  const link = document.createElement('a');
  link.href = `/api/files/download?token=${encodeURIComponent(token)}`;
  link.download = '';
  document.body.append(link);
  link.click();
  return true;
};
