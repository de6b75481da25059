export type ViewId =
  | 'home'
  | 'servers'
  | 'leaderboard'
  | 'teams'
  | 'profile'
  | 'launch_options'
  | 'config_sync'
  | 'settings'
  | 'about';

export interface SidebarEntry {
  id: ViewId;
  label: string;
  icon: string;
}

/** The navigation entries, in their order on screen. */
export const sidebarViews: readonly SidebarEntry[] = [
  { id: 'home', label: '首页', icon: '\u25B6' },
  { id: 'servers', label: '服务器', icon: '\u2601' },
  { id: 'leaderboard', label: '排行榜', icon: '\u265B' },
  { id: 'teams', label: '组队', icon: '\u265F' },
  { id: 'profile', label: '我的', icon: '\u263A' },
  { id: 'launch_options', label: '启动项', icon: '\u2699' },
  { id: 'config_sync', label: '配置同步', icon: '\u21C4' },
  { id: 'settings', label: '设置', icon: '\u2726' },
  { id: 'about', label: '关于', icon: '\u24D8' },
];
