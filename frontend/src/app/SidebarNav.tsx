import { useEffect, useRef, useState } from 'react';

import { useAuth } from '../community';
import { LoginPopover } from './LoginPopover';
import { nameInitial, playerName } from './player';
import { kPageVersion } from './version';
import { sidebarViews } from './views';
import type { ViewId } from './views';

export interface SidebarNavProps {
  active: ViewId;
  onChange: (id: ViewId) => void;
}

export function SidebarNav({ active, onChange }: SidebarNavProps) {
  const auth = useAuth();
  const [open, setOpen] = useState(false);
  const [keyInput, setKeyInput] = useState('');
  const loginArea = useRef<HTMLDivElement>(null);
  const loggedIn = auth.appKey !== null && auth.user !== null;
  const name = playerName(auth.user);

  // Listen for outside presses and Escape only while the popover is open.
  useEffect(() => {
    if (!open) return undefined;
    const onPointerDown = (ev: PointerEvent) => {
      const area = loginArea.current;
      if (area && ev.target instanceof Node && area.contains(ev.target)) return;
      setOpen(false);
    };
    const onKeyDown = (ev: KeyboardEvent) => {
      if (ev.key === 'Escape') setOpen(false);
    };
    document.addEventListener('pointerdown', onPointerDown);
    document.addEventListener('keydown', onKeyDown);
    return () => {
      document.removeEventListener('pointerdown', onPointerDown);
      document.removeEventListener('keydown', onKeyDown);
    };
  }, [open]);

  return (
    <nav className="flex h-full w-22 shrink-0 flex-col items-center gap-3 border-r border-white/6 py-4">
      <div className="glass flex h-12 w-12 shrink-0 items-center justify-center text-sm font-bold">QHV</div>

      <div className="flex min-h-0 w-full flex-1 flex-col items-center gap-1 overflow-y-auto" role="list">
        {sidebarViews.map((entry) => {
          const isActive = entry.id === active;
          return (
            <button
              key={entry.id}
              type="button"
              role="listitem"
              aria-current={isActive ? 'page' : undefined}
              data-view-id={entry.id}
              onClick={() => {
                setOpen(false);
                onChange(entry.id);
              }}
              className={[
                'flex h-14 w-16 shrink-0 flex-col items-center justify-center gap-0.5 rounded-xl transition',
                isActive
                  ? 'bg-white/10 text-white shadow-[inset_0_1px_0_#ffffff14]'
                  : 'text-white/55 hover:bg-white/6',
              ].join(' ')}
            >
              <span className="text-lg leading-none" aria-hidden="true">
                {entry.icon}
              </span>
              <span className="text-[10px] leading-tight">{entry.label}</span>
            </button>
          );
        })}
      </div>

      <div ref={loginArea} className="relative flex w-full shrink-0 justify-center">
        <button
          type="button"
          aria-expanded={open}
          aria-haspopup="dialog"
          data-testid="login-button"
          title={auth.restoring ? undefined : loggedIn ? `已登录：${name}` : '使用 AppKey 登录'}
          disabled={auth.restoring}
          aria-busy={auth.restoring}
          onClick={() => setOpen((v) => !v)}
          className={[
            'flex h-14 w-16 flex-col items-center justify-center gap-0.5 rounded-xl transition',
            open ? 'bg-white/10 text-white' : 'text-white/70 hover:bg-white/6',
          ].join(' ')}
        >
          {auth.restoring ? null : loggedIn ? (
            <>
              <span className="flex h-7 w-7 items-center justify-center rounded-full bg-(--accent-primary) text-xs font-semibold text-white">
                {nameInitial(name)}
              </span>
              <span className="block w-full truncate px-1 text-[10px] leading-tight">{name}</span>
            </>
          ) : (
            <>
              <span className="text-lg leading-none" aria-hidden="true">
                钥
              </span>
              <span className="text-[10px] leading-tight">登录</span>
            </>
          )}
        </button>
        {open && (
          <LoginPopover
            keyInput={keyInput}
            onKeyInput={setKeyInput}
            onClose={() => setOpen(false)}
            onViewProfile={() => {
              setOpen(false);
              onChange('profile');
            }}
          />
        )}
      </div>

      <div className="shrink-0 text-[10px] text-(--text-tertiary)">v{kPageVersion}</div>
    </nav>
  );
}
