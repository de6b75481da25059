import { expect, test } from './test';
import type { Page } from '@playwright/test';

import { progress as jobProgress } from './fixtures';
import { openWithFake, screenshotPath } from './support';
import type { FakeHandle } from './support';

const job = 'job-1';

function progress(fields: Record<string, unknown> = {}) {
  return jobProgress(job, { phase: 'downloading' }, fields);
}

async function open(page: Page): Promise<FakeHandle> {
  const fake = await openWithFake(page, {
    query: { harness: 'progress', job },
    script: { defaults: { pause_install: { value: true }, cancel_install: { value: true } } },
  });
  await fake.listening('install://progress');
  await fake.listening('install://log');
  return fake;
}

const tiles = (page: Page) => page.getByTestId('stat-tile');

test('before the first event: preparing, 0.0 %, nothing known', async ({ page }) => {
  await open(page);
  await expect(page.getByTestId('progress-title')).toHaveText('准备中');
  await expect(page.getByTestId('progress-percent')).toHaveText('0.0%');
  await expect(tiles(page)).toHaveText(['已处理—', '总计未知', '速度—', '剩余—']);
  await expect(page.getByTestId('progress-files')).toHaveCount(0);
  await expect(page.getByRole('button', { name: '暂停' })).toBeVisible();
});

test('a download shows percent, files, counters and the current file; other jobs are ignored', async ({ page }) => {
  const fake = await open(page);
  await fake.emit(
    'install://progress',
    progress({
      file_index: 1234,
      file_count: 2000,
      bytes_done: 2684354560,
      bytes_total: 5368709120,
      current_file: 'data/paks/base_0001.pak',
      speed_bps: 12582912,
      eta_seconds: 3725,
    }),
  );
  await expect(page.getByTestId('progress-title')).toHaveText('下载 / 解压中');
  await expect(page.getByTestId('progress-percent')).toHaveText('50.0%');
  await expect(page.getByTestId('progress-files')).toHaveText('1,234 / 2,000 文件');
  await expect(tiles(page)).toHaveText(['已处理2.50 GB', '总计5.00 GB', '速度12.0 MB/s', '剩余1h 2m']);
  await expect(page.getByTestId('progress-file')).toHaveText('data/paks/base_0001.pak');
  await expect(page.getByTestId('progress-file')).toHaveAttribute('title', 'data/paks/base_0001.pak');
  await expect(page.getByTestId('progress-bar')).toHaveAttribute('style', /width: 50%/);
  await page.screenshot({ path: screenshotPath('progress-downloading') });

  await fake.emit('install://progress', progress({ job_id: 'job-other', phase: { phase: 'failed', reason: 'x' } }));
  await fake.emit('install://progress', progress({ phase: { phase: 'scanning' }, file_index: 500, file_count: 2000 }));
  await expect(page.getByTestId('progress-title')).toHaveText('校验已下载文件中');
  await expect(page.getByTestId('progress-percent')).toHaveText('25.0%');
  await expect(tiles(page)).toHaveText(['已处理500 个', '总计2,000 个', '速度—', '剩余—']);
  // An empty current file keeps the line's height.
  await expect(page.getByTestId('progress-file')).toHaveText('\u00A0');
});

test('pause asks the back end and shows 已暂停; a false reply puts it back', async ({ page }) => {
  const fake = await open(page);
  await fake.emit('install://progress', progress({ bytes_done: 10, bytes_total: 100 }));
  await page.getByRole('button', { name: '暂停' }).click();
  await expect(page.getByTestId('progress-title')).toHaveText('已暂停');
  await expect(page.getByRole('button', { name: '继续' })).toBeVisible();
  await page.getByRole('button', { name: '继续' }).click();
  await expect(page.getByTestId('progress-title')).toHaveText('下载 / 解压中');
  expect((await fake.calls('pause_install')).map((c) => c.args)).toEqual([
    { jobId: job, paused: true },
    { jobId: job, paused: false },
  ]);

  await fake.answer('pause_install', { value: false });
  await page.getByRole('button', { name: '暂停' }).click();
  await expect(page.getByRole('button', { name: '暂停' })).toBeVisible();
  await expect(page.getByTestId('progress-title')).toHaveText('下载 / 解压中');

  await page.getByRole('button', { name: '取消' }).click();
  await expect.poll(async () => (await fake.calls('cancel_install')).map((c) => c.args)).toEqual([{ jobId: job }]);
});

test('the job log opens on demand, scrolled to the newest line, coloured by level', async ({ page }) => {
  const fake = await open(page);
  const base = Date.UTC(2024, 0, 1, 4, 5, 6); // 12:05:06 in Shanghai
  const lines = [
    { job_id: job, ts_ms: base, level: 'info', message: '开始安装频道 LIVE' },
    { job_id: 'job-other', ts_ms: base, level: 'info', message: 'not mine' },
    { job_id: job, ts_ms: base + 1000, level: 'warn', message: '重试 data/a.pak' },
    { job_id: job, ts_ms: base + 2000, level: 'error', message: '下载失败' },
  ];
  for (const line of lines) await fake.emit('install://log', line);
  const toggle = page.getByRole('button', { name: '查看日志（3）' });
  await expect(toggle).toBeVisible();
  await expect(page.getByTestId('progress-log')).toHaveCount(0);
  await toggle.click();
  const log = page.getByTestId('progress-log');
  await expect(log.locator('> div')).toHaveText(['12:05:06开始安装频道 LIVE', '12:05:07重试 data/a.pak', '12:05:08下载失败']);
  await expect(log.locator('> div').nth(1)).toHaveClass(/text-amber-400/);
  await expect(log.locator('> div').nth(2)).toHaveClass(/text-red-400/);

  for (let i = 0; i < 40; i++) {
    await fake.emit('install://log', { job_id: job, ts_ms: base, level: 'info', message: `line ${i}` });
  }
  await expect(page.getByRole('button', { name: '隐藏日志' })).toBeVisible();
  await expect(log.getByText('line 39')).toBeInViewport();
  const atBottom = await log.evaluate((el) => Math.abs(el.scrollHeight - el.clientHeight - el.scrollTop) < 2);
  expect(atBottom).toBe(true);
  await page.getByRole('button', { name: '隐藏日志' }).click();
  await expect(log).toHaveCount(0);
});

test('final phases: failed shows the reason, cancelled and complete their colours, and 关闭', async ({ page }) => {
  const fake = await open(page);
  await fake.emit(
    'install://progress',
    progress({
      phase: { phase: 'failed', reason: '校验失败: data/a.pak' },
      bytes_done: 30,
      bytes_total: 100,
      speed_bps: 5000,
      eta_seconds: 9,
    }),
  );
  await expect(page.getByTestId('progress-title')).toHaveText('失败');
  await expect(page.getByTestId('progress-reason')).toHaveText('校验失败: data/a.pak');
  await expect(page.getByTestId('progress-bar')).toHaveClass(/bg-red-500/);
  await expect(tiles(page).nth(2)).toHaveText('速度—');
  await expect(tiles(page).nth(3)).toHaveText('剩余—');
  await expect(page.getByRole('button', { name: '暂停' })).toHaveCount(0);
  await expect(page.getByRole('button', { name: '取消' })).toHaveCount(0);
  await page.getByTestId('progress-panel').screenshot({ path: screenshotPath('progress-failed') });

  await fake.emit('install://progress', progress({ phase: { phase: 'cancelled' } }));
  await expect(page.getByTestId('progress-title')).toHaveText('已取消');
  await expect(page.getByTestId('progress-bar')).toHaveClass(/bg-zinc-500/);
  await expect(page.getByTestId('progress-reason')).toHaveCount(0);

  await fake.emit('install://progress', progress({ phase: { phase: 'complete' }, bytes_done: 120, bytes_total: 100 }));
  await expect(page.getByTestId('progress-title')).toHaveText('完成');
  await expect(page.getByTestId('progress-percent')).toHaveText('100.0%');
  await expect(page.getByTestId('progress-bar')).toHaveClass(/bg-emerald-500/);
  await page.getByRole('button', { name: '关闭' }).click();
  await expect(page.getByTestId('panel-dismissed')).toBeVisible();
});
