import type { FormEvent } from 'react';

import { Button } from '../components';
import { useAuth } from '../community';
import { nameInitial, playerName } from './player';

export interface LoginPopoverProps {
  keyInput: string;
  onKeyInput: (text: string) => void;
  onClose: () => void;
  onViewProfile: () => void;
}

export function LoginPopover({ keyInput, onKeyInput, onClose, onViewProfile }: LoginPopoverProps) {
  const { appKey, user, loading, error, login, logout } = useAuth();
  const loggedIn = appKey !== null && user !== null;
  const name = playerName(user);

  const submit = async (ev: FormEvent) => {
    ev.preventDefault();
    const key = keyInput.trim();
    if (key === '' || loading) return;
    if (await login(key)) {
      onKeyInput('');
      onClose();
    }
  };

  return (
    <div
      role="dialog"
      aria-label="AppKey 登录"
      data-testid="login-popover"
      className="glass absolute bottom-0 left-[72px] z-50 w-72 p-4 shadow-[0_20px_50px_#000000a6]"
    >
      {loggedIn ? (
        <div className="flex flex-col gap-3">
          <div className="flex items-center gap-3">
            <span className="flex h-10 w-10 shrink-0 items-center justify-center rounded-full bg-(--accent-primary) text-base font-semibold text-white">
              {nameInitial(name)}
            </span>
            <div className="min-w-0">
              <div className="truncate font-medium" data-testid="popover-player-name">
                {name}
              </div>
              <div className="text-xs text-emerald-400">已登录</div>
            </div>
          </div>
          <div className="flex gap-2">
            <Button variant="secondary" className="flex-1" type="button" onClick={onViewProfile}>
              查看我的
            </Button>
            <Button
              variant="secondary"
              className="flex-1"
              type="button"
              onClick={() => {
                logout();
                onClose();
              }}
            >
              退出登录
            </Button>
          </div>
        </div>
      ) : (
        <form className="flex flex-col gap-3" onSubmit={(ev) => void submit(ev)}>
          <div>
            <div className="text-[15px] font-medium">使用 AppKey 登录</div>
            <div className="mt-1 text-xs text-(--text-secondary)">登录后可使用组队、个人数据和社区配置上传。</div>
          </div>
          <label className="flex flex-col gap-1.5 text-xs text-(--text-secondary)">
            AppKey
            <input
              type="password"
              autoComplete="current-password"
              autoFocus
              placeholder="请输入 AppKey"
              value={keyInput}
              onChange={(ev) => onKeyInput(ev.target.value)}
            />
          </label>
          {error !== null && (
            <div className="text-xs text-red-400" role="alert">
              {error}
            </div>
          )}
          <Button type="submit" className="w-full" disabled={loading || keyInput.trim() === ''}>
            {loading ? '登录中…' : '登录'}
          </Button>
        </form>
      )}
    </div>
  );
}
