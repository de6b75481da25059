const kDefaultChatGroupUrl = 'https://chat.qhv-cn.example/invite';

function chatGroupUrl(): string {
  const configured = import.meta.env.VITE_QHV_CHAT_GROUP_URL as string | undefined;
  return configured && configured.trim() !== '' ? configured.trim() : kDefaultChatGroupUrl;
}

/** The community chat group's invitation link, a build setting. */
export const kChatGroupUrl = chatGroupUrl();
